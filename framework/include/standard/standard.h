#pragma once
// What the standard command sets offer the application beyond the commands themselves.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "json.h"
#include "window.h"

namespace fw {

// Answered by `app.framework_version`.
inline constexpr std::string_view FRAMEWORK_VERSION = "1.0.0";

// Delivers an application-level event to the page handlers registered for it with
// `app.add_listener` (the handler ids are the page's own, as for `event.listen`). Any thread.
void emit_app_event(std::string event, Json payload);

namespace resources {

using Id = std::uint64_t;

// Keeps a resource on behalf of the page of window w until the page closes it with
// `resources.close` or the window goes away. Event-loop thread. Returns its id, never 0.
[[nodiscard]] Id add(const Window& w, std::shared_ptr<void> resource);
// Drops the resource; false when the window holds none with that id. Event-loop thread.
bool close(const Window& w, Id id);

}  // namespace resources
}  // namespace fw
