#pragma once
// Internal: how the standard command sets register themselves, and what they share.

#include <expected>
#include <string>
#include <string_view>

#include "detail.h"
#include "json.h"
#include "request.h"
#include "window.h"

namespace fw::detail {

// One registration function per set; register_standard_sets() calls them all.
void register_event_set();
void register_app_set();
void register_path_set();
void register_resources_set();
void register_webview_set();
void register_window_set();
void register_unavailable_sets();

}  // namespace fw::detail

namespace fw::standard {

// Registers the handler of "<module>.<command>".
void add_command(std::string_view module, std::string_view command, detail::BuiltinCommand handler);

// The window a query is about: the one whose label the optional `label` argument names, or the
// calling window when the argument is absent or null. Event-loop thread.
[[nodiscard]] std::expected<Window, std::string> target_window(const Request& r);

// Answers with the result of fn(window) for the window the request is about.
template <typename F>
void answer_for_target(Request& r, F&& fn) {
    auto w = target_window(r);
    if (!w) return r.responder.reject(w.error());
    r.responder.answer(fn(*w));
}

[[nodiscard]] Json position_json(int x, int y);
[[nodiscard]] Json size_json(int width, int height);

}  // namespace fw::standard
