#include "setup.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/utf8.h"
#include "download_slot.h"
#include "main_thread.h"
#include "page_script.h"
#include "script_literal.h"
#include "sharing.h"
#include "signout_watch.h"
#include "ticket_handoff.h"
#include "url/url.h"
#include "window.h"

namespace velun::shell {
namespace {

bool begins_with_http(std::string_view s) { return s.size() >= 4 && s.substr(0, 4) == "http"; }

// Full lower-case mapping, independent of the process locale.
std::string lower_full(std::string_view s) {
    std::string out;
    const char* p = s.data();
    const char* end = s.data() + s.size();
    while (p < end) {
        gunichar c = g_utf8_get_char(p);
        p = g_utf8_next_char(p);
        if (c == 0x0130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE lower-cases to two code points
            out += "i\xcc\x87";
            continue;
        }
        char buf[6];
        int n = g_unichar_to_utf8(g_unichar_tolower(c), buf);
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

struct PermissionData {
    std::optional<std::string> host;
};

void drop_permission_closure(gpointer data, GClosure*) noexcept {
    delete static_cast<PermissionData*>(data);
}

gboolean permission_request_policy(WebKitWebView* view, WebKitPermissionRequest* request,
                                   gpointer data) noexcept {
    auto* d = static_cast<PermissionData*>(data);
    GType t = G_OBJECT_TYPE(request);
    bool kind_ok = g_type_is_a(t, webkit_geolocation_permission_request_get_type()) ||
                   g_type_is_a(t, webkit_user_media_permission_request_get_type());
    if (permission_allowed(webkit_web_view_get_uri(view), kind_ok, d->host))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

}  // namespace

bool permission_allowed(const char* page_uri, bool is_geolocation_or_media,
                        const std::optional<std::string>& host) {
    if (!page_uri || !host) return false;
    auto page = fw::url::parse(page_uri);
    if (!page || !page->host) return false;
    if (*page->host != *host) return false;
    return is_geolocation_or_media;
}

MainWindowUrl main_window_url(std::string_view address) {
    if (begins_with_http(address)) {
        if (!fw::url::parse(address)) {
            std::fprintf(stderr, "invalid start address\n");
            std::abort();
        }
        return {true, std::string(address)};
    }
    return {false, "index.html"};
}

std::string choose_boot_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !base::utf8::is_valid(v)) continue;
        std::string_view s(v);
        std::string_view prefix = s.substr(0, s.find_first_of("_.-@"));
        std::string lower = lower_full(prefix);
        if (lower.size() == 2) return lower;
    }
    return {};
}

std::string main_window_script(std::string_view start_url, std::string_view boot_language) {
    std::string s = "window.__VL_PANEL_URL=";
    s += core::script_string_literal(start_url);
    s += ";\nwindow.__VL_BOOT_LANG=";
    s += core::script_string_literal(boot_language);
    s += ";\n";
    s += scripts::PAGE_SCRIPT;
    return s;
}

std::optional<std::string> permission_host_of(std::string_view start_url) {
    if (!begins_with_http(start_url)) return std::nullopt;
    auto u = fw::url::parse(start_url);
    if (!u || !u->host) return std::nullopt;
    return u->host;
}

void enable_webrtc_media(WebKitWebView* view) {
    WebKitSettings* s = view ? webkit_web_view_get_settings(view) : nullptr;
    if (!s) return;
    webkit_settings_set_enable_webrtc(s, TRUE);
    webkit_settings_set_enable_media_stream(s, TRUE);
}

void connect_permission_request(WebKitWebView* view, std::optional<std::string> host) {
    g_signal_connect_data(view, "permission-request", G_CALLBACK(permission_request_policy),
                          new PermissionData{std::move(host)}, drop_permission_closure,
                          GConnectFlags(0));
}

std::expected<void, std::string> setup_app(StartupCaptures captures, fw::AppHandle& app) {
    (void)app.manage(std::make_unique<core::UpdateSlot>());
    (void)app.manage(std::make_unique<core::SudrimSlot>());

    const std::string& start = *captures.start_url;
    // With sharing on, the start-up ticket hand-off (it blocks here, before window `main`).
    std::string address = signin::main_window_address(start);

    MainWindowUrl target = main_window_url(address);
    std::string boot_language = choose_boot_language();

    fw::WindowOptions o;
    o.label = "main";
    o.url = target.url;
    o.external_url = target.external;
    o.title = std::move(captures.window_title);
    o.width = 1280;
    o.height = 800;
    o.min_width = 480;
    o.min_height = 360;
    o.visible = true;
    o.maximized = true;
    o.init_script = main_window_script(start, boot_language);
    auto window = fw::create_window(std::move(o));
    if (!window) return std::unexpected(window.error());

    if (WebKitWebView* view = window->web_view()) {
        enable_webrtc_media(view);
        connect_permission_request(view, permission_host_of(start));
    }
    signin::watch_main_window(*window, start);
    return {};
}

}  // namespace velun::shell
