#include "window_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "child_process.h"
#include "main_thread.h"
#include "own_page.h"
#include "page_script.h"
#include "script_literal.h"
#include "start_address.h"
#include "url/url.h"

namespace velun::windows {

using core::DEFAULT_START_URL;
using core::spawn;
using core::Streams;
namespace {

constexpr double DEFAULT_WIDTH = 1280;
constexpr double DEFAULT_HEIGHT = 800;

}  // namespace

InnerSize window_ctl_size(std::optional<double> width, std::optional<double> height) {
    return {std::clamp(width.value_or(DEFAULT_WIDTH), 320.0, 7680.0),
            std::clamp(height.value_or(DEFAULT_HEIGHT), 240.0, 4320.0)};
}

InnerSize open_window_size(std::optional<double> width, std::optional<double> height) {
    return {std::clamp(width.value_or(DEFAULT_WIDTH), 480.0, 7680.0),
            std::clamp(height.value_or(DEFAULT_HEIGHT), 360.0, 4320.0)};
}

std::expected<std::string, AddressRefusal> check_target_address(std::string_view url) {
    auto base = fw::url::parse(DEFAULT_START_URL);
    if (!base) return std::unexpected(AddressRefusal::NoPanelAddress);
    auto target = fw::url::parse(url);
    if (!target) return std::unexpected(AddressRefusal::BadAddress);
    if (target->scheme != "https" || !target->host || !base->host || *target->host != *base->host)
        return std::unexpected(AddressRefusal::ForeignHost);
    return target->href();
}

CommandResult window_ctl(const fw::Window& w, std::string_view op, std::optional<double> width,
                         std::optional<double> height) {
    if (op == "size") {
        InnerSize size = window_ctl_size(width, height);
        // Leaving full screen and maximized fails only as the resize itself would (a closed
        // window), and the resize reports that; a window left off-centre is still the size asked.
        (void)w.set_fullscreen(false);
        (void)w.unmaximize();
        if (auto r = w.set_inner_size(size.width, size.height); !r) return r;
        (void)w.center();
        return {};
    }
    if (op == "close") return w.close();
    if (op == "front") {
        (void)w.show();  // fails only as focus would, and focus answers
        return w.focus();
    }
    if (op == "framed") return w.set_decorations(true);
    if (op == "frameless") return w.set_decorations(false);
    if (op == "maximize") return w.maximize();
    if (op == "fullscreen") return w.set_fullscreen(true);
    return std::unexpected(std::string("velun_window_ctl: unknown op"));
}

std::string filter_window_label(const std::optional<std::string>& label) {
    if (!label || label->empty()) return std::string(DEFAULT_WINDOW_LABEL);
    std::string kept;
    for (unsigned char c : *label) {
        // Bytes of non-ASCII characters are never letters or digits here, so they all drop.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) continue;
        kept += static_cast<char>(c);
        if (kept.size() == MAX_WINDOW_LABEL_CHARS) break;
    }
    return kept.empty() ? std::string(DEFAULT_WINDOW_LABEL) : kept;
}

std::string default_open_window_title(const std::optional<std::string>& title) {
    return title ? *title : std::string(DEFAULT_WINDOW_TITLE);
}

CommandResult open_window(const std::string& url, std::optional<double> width,
                          std::optional<double> height, const std::optional<std::string>& label,
                          const std::optional<std::string>& title) {
    auto target = check_target_address(url);
    if (!target) {
        switch (target.error()) {
            case AddressRefusal::NoPanelAddress:
                return std::unexpected(std::string("velun_open_window: no panel address"));
            case AddressRefusal::BadAddress:
                return std::unexpected(std::string("velun_open_window: bad address"));
            case AddressRefusal::ForeignHost:
                return std::unexpected(std::string("velun_open_window: foreign host refused"));
        }
    }
    fw::WindowOptions o;
    o.label = filter_window_label(label);
    o.url = *target;
    o.title = default_open_window_title(title);
    InnerSize size = open_window_size(width, height);
    o.width = size.width;
    o.height = size.height;
    o.focus = true;
    o.visible = true;
    // The address check has parsed the compiled-in address already, so this cannot fail.
    std::string panel = fw::url::parse(DEFAULT_START_URL)->href();
    o.init_script = "window.__VL_PANEL_URL=" + core::script_string_literal(panel) + ";\n" +
                    std::string(scripts::PAGE_SCRIPT);

    // Looking for the label and building the window are one step on the event-loop thread, so
    // that two calls with one label bring the window back instead of failing to build it twice.
    auto done = fw::call_on_main([o = std::move(o)]() mutable -> CommandResult {
        if (auto existing = fw::find_window(o.label)) {
            (void)existing->show();
            (void)existing->focus();
            return {};
        }
        auto w = fw::create_window(std::move(o));
        if (!w) return std::unexpected(w.error());
        (void)w->focus();
        return {};
    });
    if (!done) return std::unexpected(std::string("the event loop is gone"));
    return *done;
}

CommandResult open_app_window(const std::string& url) {
    auto target = check_target_address(url);
    if (!target) {
        switch (target.error()) {
            case AddressRefusal::NoPanelAddress:
                return std::unexpected(std::string("velun_open_app_window: no panel address"));
            case AddressRefusal::BadAddress:
                return std::unexpected(std::string("bad address"));
            case AddressRefusal::ForeignHost:
                return std::unexpected(std::string("foreign host refused"));
        }
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    // The address is one argument whatever it holds; the new shell gets none of this one's
    // descriptors (web view sockets, a held sign-in lock).
    auto child = spawn({exe.string(), *target}, Streams::Inherit);
    if (!child) return std::unexpected(std::string(std::strerror(child.error())));
    // Let go: nothing waits for it or stops it, but its exit is collected so it leaves no zombie.
    std::move(*child).reap_in_background();
    return {};
}

CommandResult gate_show(const fw::Request& r) {
    if (!core::called_from_own_page(r))
        return std::unexpected(std::string("gate: not the application's own page"));
    return r.window.show();
}

CommandResult app_ready(const fw::Request& r) {
    if (!core::called_from_own_page(r))
        return std::unexpected(std::string("ready: not the application's own page"));
    return {};
}

}  // namespace velun::windows
