// The framework's standard command sets: registration and what the sets share.

#include "sets.h"

#include "args.h"
#include "standard/modules.h"

namespace fw {
namespace standard {

void add_command(std::string_view module, std::string_view command,
                 detail::BuiltinCommand handler) {
    detail::register_builtin(command_name(module, command), std::move(handler));
}

std::expected<Window, std::string> target_window(const Request& r) {
    auto label = args::optional_string(r, "label");
    if (!label) return std::unexpected(label.error());
    if (!*label) {
        if (!r.window.alive()) return std::unexpected(std::string("window is closed"));
        return r.window;
    }
    auto found = find_window(**label);
    if (!found || !found->alive())
        return std::unexpected("no window with the label `" + **label + "`");
    return *found;
}

Json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }

Json size_json(int width, int height) { return {{"width", width}, {"height", height}}; }

}  // namespace standard

namespace detail {

// Tray icons have no set here: their commands may pass the access check, and then find no
// handler, like any other unknown command.
void register_standard_sets() {
    register_event_set();
    register_app_set();
    register_path_set();
    register_resources_set();
    register_webview_set();
    register_window_set();
    register_unavailable_sets();
}

}  // namespace detail
}  // namespace fw
