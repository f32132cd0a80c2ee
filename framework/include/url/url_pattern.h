// Origin patterns for access-control grants: "https://www.velun.ir",
// "https://*.velun.ir", "https://x.y:8443". A pattern names a scheme, a host
// (exact, or every subdomain of a domain) and a port; path, query and fragment
// of a URL are never constrained.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace fw::url {

struct UrlPattern {
    std::string scheme;            // lower-case
    std::string host;              // serialised host, or "*.domain" for any subdomain of domain
    std::optional<uint16_t> port;  // nullopt = the scheme's default port only
};

// nullopt unless text is "scheme://host[:port]" (one trailing '/' tolerated),
// with no credentials, path, query or fragment. Scheme and host are normalised
// as the URL parser does (case, IDNA, IP address forms); a '*' may only appear
// as the whole first label of a domain.
std::optional<UrlPattern> compile_pattern(std::string_view text);

// Scheme and host must match exactly ("*.d" needs at least one label before
// ".d"; "d" itself does not match), and the URL's effective port (explicit,
// else the scheme's default) must equal the pattern's.
bool matches(const UrlPattern& pattern, const Url& url);

}  // namespace fw::url
