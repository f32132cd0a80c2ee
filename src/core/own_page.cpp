#include "own_page.h"

#include "start_address.h"
#include "url/url.h"

namespace velun::core {

bool is_own_page_at(std::string_view label, const std::optional<std::string>& page_url) {
    if (label != "main" || !page_url) return false;
    auto page = fw::url::parse(*page_url);
    if (!page || page->scheme != "https") return false;
    return page->host == default_start_address().host;
}

bool is_own_page(const fw::Window& window) { return is_own_page_at(window.label(), window.url()); }

}  // namespace velun::core
