#pragma once
// The framework's standard command modules: every command name, and which of them make up each
// module's default permission set. Applications build their access-control manifests from these
// tables; the framework registers handlers for the default-set commands of the modules it serves.
//
// A command is called as "<module>.<name>" (`window.inner_size`). Its permissions are
// "allow-<name>" and "deny-<name>" with every '_' written '-'.
//
// Arguments of the served commands (keys of the page's argument object):
// - window queries, webview.position and webview.size: `label` (string, optional), the window
//   (and its one web view) asked about; absent or null: the calling window.
//   window.toggle_maximize and webview.toggle_devtools take none: they change only the caller.
// - window.monitor_at_point: `x`, `y` (numbers).
// - path.dir: `kind`, one of home, temp, config, data, cache, state, runtime, desktop, documents,
//   downloads, music, pictures, videos, public, templates, app_config, app_data, app_cache,
//   app_log. path.join and path.resolve: `paths` (array of strings). path.normalize,
//   path.dirname, path.extname, path.is_absolute: `path`; path.basename: `path`, `ext` (optional).
// - app.add_listener, app.remove_listener: `event` (string), `handler` (the page's handler id).
// - resources.close: `rid`.
// - event.listen: `event`, `handler`; event.unlisten: `event`, `eventId`; event.emit: `event`,
//   `payload`; event.emit_to: `target` (a window label), `event`, `payload`.
// Answers: positions {x, y} and sizes {width, height} in logical pixels on the screen (inner:
// the content area; outer: with the window manager's frame; a web view's position is inside its
// window); a monitor is {name, position, size, work_area: {position, size}, scale_factor} or
// null; window.list and webview.list give labels.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace fw::standard {

struct Command {
    std::string_view name;  // without the module prefix
    bool in_default;        // part of the module's default permission set
};

struct Module {
    std::string_view name;
    std::span<const Command> commands;
};

inline constexpr Command PATH_COMMANDS[] = {
    {"dir", true},     {"resolve", true}, {"normalize", true}, {"join", true},
    {"dirname", true}, {"extname", true}, {"basename", true},  {"is_absolute", true},
};

inline constexpr Command EVENT_COMMANDS[] = {
    {"listen", true},
    {"unlisten", true},
    {"emit", true},
    {"emit_to", true},
};

// Read-only queries (and the maximize toggle) by default; everything that changes, creates or
// closes a window is outside the default set.
inline constexpr Command WINDOW_COMMANDS[] = {
    {"list", true},
    {"scale_factor", true},
    {"inner_position", true},
    {"outer_position", true},
    {"inner_size", true},
    {"outer_size", true},
    {"is_fullscreen", true},
    {"is_minimized", true},
    {"is_maximized", true},
    {"is_focused", true},
    {"is_decorated", true},
    {"is_resizable", true},
    {"is_maximizable", true},
    {"is_minimizable", true},
    {"is_closable", true},
    {"is_visible", true},
    {"is_enabled", true},
    {"is_always_on_top", true},
    {"is_on_all_workspaces", true},
    {"skips_taskbar", true},
    {"title", true},
    {"theme", true},
    {"current_monitor", true},
    {"primary_monitor", true},
    {"monitor_at_point", true},
    {"monitors", true},
    {"cursor_position", true},
    {"toggle_maximize", true},
    {"create", false},
    {"center", false},
    {"request_attention", false},
    {"set_resizable", false},
    {"set_maximizable", false},
    {"set_minimizable", false},
    {"set_closable", false},
    {"set_title", false},
    {"maximize", false},
    {"unmaximize", false},
    {"minimize", false},
    {"unminimize", false},
    {"show", false},
    {"hide", false},
    {"close", false},
    {"destroy", false},
    {"set_decorated", false},
    {"set_shadow", false},
    {"set_effects", false},
    {"set_always_on_top", false},
    {"set_always_on_bottom", false},
    {"set_content_protected", false},
    {"set_size", false},
    {"set_min_size", false},
    {"set_max_size", false},
    {"set_size_limits", false},
    {"set_position", false},
    {"set_fullscreen", false},
    {"focus", false},
    {"set_focusable", false},
    {"set_skip_taskbar", false},
    {"grab_cursor", false},
    {"set_cursor_visible", false},
    {"set_cursor_icon", false},
    {"set_cursor_position", false},
    {"ignore_cursor_events", false},
    {"start_move", false},
    {"start_resize", false},
    {"set_progress", false},
    {"set_badge_count", false},
    {"set_badge_label", false},
    {"set_overlay_icon", false},
    {"set_icon", false},
    {"set_on_all_workspaces", false},
    {"set_title_bar_style", false},
    {"set_theme", false},
    {"set_background_color", false},
    {"set_enabled", false},
    {"set_simple_fullscreen", false},
    {"set_parent", false},
};

inline constexpr Command WEBVIEW_COMMANDS[] = {
    {"list", true},
    {"position", true},
    {"size", true},
    {"toggle_devtools", true},
    {"create", false},
    {"create_window", false},
    {"set_position", false},
    {"set_size", false},
    {"focus", false},
    {"set_auto_resize", false},
    {"reparent", false},
    {"close", false},
    {"show", false},
    {"hide", false},
    {"set_zoom", false},
    {"set_background_color", false},
    {"clear_browsing_data", false},
    {"print", false},
};

inline constexpr Command APP_COMMANDS[] = {
    {"version", true},
    {"name", true},
    {"identifier", true},
    {"package_kind", true},
    {"framework_version", true},
    {"add_listener", true},
    {"remove_listener", true},
    {"supports_multiple_windows", true},
    {"show", false},
    {"hide", false},
    {"set_theme", false},
    {"default_icon", false},
    {"data_store_ids", false},
    {"remove_data_store", false},
    {"set_dock_visible", false},
};

inline constexpr Command IMAGE_COMMANDS[] = {
    {"create", true}, {"from_bytes", true}, {"from_path", true}, {"rgba", true}, {"size", true},
};

inline constexpr Command RESOURCES_COMMANDS[] = {
    {"close", true},
};

inline constexpr Command MENU_COMMANDS[] = {
    {"create", true},
    {"append", true},
    {"prepend", true},
    {"insert", true},
    {"remove", true},
    {"remove_at", true},
    {"items", true},
    {"get", true},
    {"popup", true},
    {"default_menu", true},
    {"set_app_menu", true},
    {"set_window_menu", true},
    {"text", true},
    {"set_text", true},
    {"is_enabled", true},
    {"set_enabled", true},
    {"set_accelerator", true},
    {"set_windows_menu", true},
    {"set_help_menu", true},
    {"is_checked", true},
    {"set_checked", true},
    {"set_icon", true},
};

inline constexpr Command TRAY_COMMANDS[] = {
    {"create", true},
    {"find", true},
    {"remove", true},
    {"set_icon", true},
    {"set_menu", true},
    {"set_tooltip", true},
    {"set_title", true},
    {"set_visible", true},
    {"set_temp_dir", true},
    {"set_icon_template", true},
    {"set_menu_on_left_click", true},
    {"rect", true},
};

// In the order in which the core default set lists the module default sets.
inline constexpr Module MODULES[] = {
    {"path", PATH_COMMANDS},           {"event", EVENT_COMMANDS}, {"window", WINDOW_COMMANDS},
    {"webview", WEBVIEW_COMMANDS},     {"app", APP_COMMANDS},     {"image", IMAGE_COMMANDS},
    {"resources", RESOURCES_COMMANDS}, {"menu", MENU_COMMANDS},   {"tray", TRAY_COMMANDS},
};

[[nodiscard]] constexpr std::size_t default_count(const Module& m) {
    std::size_t n = 0;
    for (const Command& c : m.commands) n += c.in_default ? 1 : 0;
    return n;
}

// "window" + "inner_size" -> "window.inner_size"
[[nodiscard]] inline std::string command_name(std::string_view module, std::string_view command) {
    std::string s(module);
    s += '.';
    s += command;
    return s;
}

// "allow-" or "deny-" followed by the name with '_' written '-'.
[[nodiscard]] inline std::string permission_id(std::string_view prefix, std::string_view command) {
    std::string s(prefix);
    for (char c : command) s += c == '_' ? '-' : c;
    return s;
}

}  // namespace fw::standard
