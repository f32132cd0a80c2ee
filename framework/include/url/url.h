// WHATWG-conformant URL parsing and serialisation.
//
// Input is taken as UTF-8 bytes; ill-formed sequences are decoded to U+FFFD the
// way a browser decodes them, so any byte string is accepted as input. Every
// string this module produces is ASCII. Nothing here throws, except that
// std::bad_alloc may still propagate from the standard library.
//
// This header must stay within C++20: the fuzzer builds it with clang++-14.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::url {

struct Url {
    std::string scheme;              // lower-case, without ':'
    std::string username, password;  // percent-encoded
    std::optional<std::string>
        host;                      // serialised host (ASCII, IPv6 in brackets), nullopt = null host
    std::optional<uint16_t> port;  // nullopt when default or absent
    std::vector<std::string> path;           // path segments (non-opaque), percent-encoded
    std::optional<std::string> opaque_path;  // set when the URL has an opaque path ("mailto:x")
    std::optional<std::string> query;        // without '?'
    std::optional<std::string> fragment;     // without '#'

    std::string href() const;            // the full serialisation
    std::string pathname() const;        // "/a/b", or the opaque path
    std::string search() const;          // "" or "?query"
    std::string hash() const;            // "" or "#fragment"
    std::string host_with_port() const;  // "host[:port]", "" for a null host
    std::string origin() const;          // "scheme://host[:port]", or "null" for opaque origins
    bool is_special() const;

    friend bool operator==(const Url&, const Url&) = default;
};

// nullopt when the input is not a valid URL (relative to base, if given).
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
// Parses base first; nullopt when either fails.
std::optional<Url> parse(std::string_view input, std::string_view base);

bool is_special_scheme(std::string_view scheme);
std::optional<uint16_t> default_port(std::string_view scheme);

// UTS 46 ToASCII as used for URL hosts (non-transitional). be_strict adds the
// STD3, hyphen and DNS-length checks. nullopt on failure or an empty result.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// URLSearchParams.prototype.set on url's query: replaces the first pair named
// `name` (dropping later ones) or appends one, then re-serialises the query as
// application/x-www-form-urlencoded.
// name and value are UTF-8; ill-formed bytes become U+FFFD.
void set_search_param(Url& url, std::string_view name, std::string_view value);

}  // namespace fw::url
