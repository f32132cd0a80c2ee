#include "own_page.h"

#include "start_address.h"
#include "url/url.h"

namespace velun::core {
namespace {

std::optional<fw::url::Url> on_platform_host_over_https(std::string_view text) {
    auto page = fw::url::parse(text);
    if (!page || page->scheme != "https" || page->host != default_start_address().host)
        return std::nullopt;
    return page;
}

}  // namespace

bool is_own_page_at(std::string_view label, const std::optional<std::string>& page_url) {
    return label == "main" && page_url && on_platform_host_over_https(*page_url).has_value();
}

bool is_own_page(const fw::Window& window) { return is_own_page_at(window.label(), window.url()); }

bool is_own_call_at(std::string_view label, std::string_view origin, std::string_view address) {
    if (label != "main") return false;
    // An opaque origin ("null") parses as no URL; a blob: or about: address is not https.
    auto page = on_platform_host_over_https(address);
    auto own = on_platform_host_over_https(origin);
    return page && own && own->origin() == page->origin();
}

bool is_own_call(const fw::Request& request) {
    return is_own_call_at(request.window.label(), request.origin, request.address);
}

bool called_from_own_page(const fw::Request& request) {
    return is_own_call(request) && is_own_page(request.window);
}

}  // namespace velun::core
