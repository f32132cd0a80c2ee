#pragma once
// The setup step: download slots, window `main`, its WebKit settings and permission policy.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app.h"
#include "startup.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;

namespace velun::shell {

struct MainWindowUrl {
    bool external = true;  // false: the embedded page
    std::string url;
};

[[nodiscard]] std::expected<void, std::string> setup_app(StartupCaptures captures,
                                                         fw::AppHandle& app);

// Fatal "invalid start address" when an "http..." text does not parse.
[[nodiscard]] MainWindowUrl main_window_url(std::string_view address);
[[nodiscard]] std::string choose_boot_language();
// The boot globals followed by the page script, as window `main` runs them.
[[nodiscard]] std::string main_window_script(std::string_view start_url,
                                             std::string_view boot_language);
// The host of an "http..." start address as the URL parser writes it, else none.
[[nodiscard]] std::optional<std::string> permission_host_of(std::string_view start_url);

void enable_webrtc_media(WebKitWebView* view);
void connect_permission_request(WebKitWebView* view, std::optional<std::string> host);
// Allow geolocation and user media for pages on the captured host; deny everything else.
[[nodiscard]] bool permission_allowed(const char* page_uri, bool is_geolocation_or_media,
                                      const std::optional<std::string>& host);

}  // namespace velun::shell
