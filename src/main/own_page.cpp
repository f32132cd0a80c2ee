#include "own_page.h"

#include "startup.h"
#include "url/url.h"

namespace velun::shell {

bool is_own_page_at(std::string_view label, const std::optional<std::string>& page_url) {
    auto base = fw::url::parse(DEFAULT_START_URL);
    if (!base || !page_url) return false;
    auto page = fw::url::parse(*page_url);
    if (!page || page->scheme != "https") return false;
    if (page->host != base->host) return false;
    return label == "main";
}

bool is_own_page(const fw::Window& window) { return is_own_page_at(window.label(), window.url()); }

}  // namespace velun::shell
