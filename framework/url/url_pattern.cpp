#include "url/url_pattern.h"

namespace fw::url {
namespace {

bool is_ip_address(std::string_view host) {
    if (!host.empty() && host.front() == '[') return true;
    // The parser turns every host that ends in a number into an IPv4 address,
    // so a host of digits and dots is one.
    for (char c : host)
        if (c != '.' && (c < '0' || c > '9')) return false;
    return true;
}

std::optional<uint16_t> effective_port(const std::string& scheme, std::optional<uint16_t> port) {
    return port ? port : default_port(scheme);
}

}  // namespace

std::optional<UrlPattern> compile_pattern(std::string_view text) {
    const auto sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    const std::string_view scheme = text.substr(0, sep);
    std::string_view authority = text.substr(sep + 3);
    if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
    // "host:" parses, but a pattern should say what it means.
    if (authority.empty() || authority.back() == ':') return std::nullopt;
    // Anything the URL parser would read as credentials, path, query or
    // fragment, or would strip silently, makes this not a pattern.
    for (char c : authority) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@')
            return std::nullopt;
    }
    for (char c : scheme) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) return std::nullopt;
    }

    bool wildcard = false;
    if (authority.substr(0, 2) == "*.") {
        wildcard = true;
        authority.remove_prefix(2);
    }
    if (authority.find('*') != std::string_view::npos) return std::nullopt;

    auto url = parse(std::string(scheme) + "://" + std::string(authority) + "/");
    if (!url || url->opaque_path || !url->host || url->host->empty()) return std::nullopt;
    if (!url->username.empty() || !url->password.empty() || url->query || url->fragment)
        return std::nullopt;
    if (url->path.size() > 1 || (url->path.size() == 1 && !url->path[0].empty()))
        return std::nullopt;
    if (wildcard && (is_ip_address(*url->host) || !url->is_special())) return std::nullopt;

    UrlPattern pattern;
    pattern.scheme = url->scheme;
    pattern.host = wildcard ? "*." + *url->host : *url->host;
    pattern.port = url->port;
    return pattern;
}

bool matches(const UrlPattern& pattern, const Url& url) {
    if (url.scheme != pattern.scheme || !url.host) return false;
    if (effective_port(url.scheme, url.port) != effective_port(pattern.scheme, pattern.port))
        return false;
    const std::string& host = *url.host;
    if (pattern.host.size() < 2 || pattern.host.compare(0, 2, "*.") != 0)
        return host == pattern.host;

    const std::string_view suffix = std::string_view(pattern.host).substr(1);  // ".domain"
    if (host.size() <= suffix.size() ||
        host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // Every label before the domain must be non-empty: ".velun.ir" and
    // "a..velun.ir" are not subdomains.
    const std::string_view labels = std::string_view(host).substr(0, host.size() - suffix.size());
    return labels.front() != '.' && labels.back() != '.' &&
           labels.find("..") == std::string_view::npos;
}

}  // namespace fw::url
