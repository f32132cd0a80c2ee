#pragma once
// Access-control tables: which commands may be called from which window labels and page origins.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url_pattern.h"

namespace fw::acl {

struct CommandPermission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, CommandPermission> permissions;
};

struct GrantContext {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    std::string pattern_text;  // Remote only
    url::UrlPattern pattern;   // Remote only
};

struct CommandGrant {
    GrantContext context;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
};

struct AccessTables {
    std::map<std::string, PermissionManifest> manifests;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
};

// Key of the application's own manifest among the manifests.
inline constexpr std::string_view APP_MANIFEST_KEY = "__app__";
// Key of the framework's core manifest.
inline constexpr std::string_view CORE_MANIFEST_KEY = "core";

// "*" matches any run of characters (also none); everything else matches itself, case-sensitively.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text) noexcept;

// Who is calling, as the call carried it when it arrived: the window label, the calling
// document's own origin ("app://localhost" for the application's own local content, "null" when
// opaque) and the calling document's address.
struct Caller {
    std::string_view label;
    std::string_view origin;
    std::string_view address;
};

// What the check reads of the calling document's address, and nothing more: whether it parses,
// whether it is the asset scheme's own address (scheme, host, no port, no user or password), its
// own origin, and the scheme, host and port that a grant's URL pattern compares. Path, query and
// fragment are never read (a blob: address's origin comes from its inner address; that origin is
// kept, not the text it came from). Two addresses with equal facts are judged alike.
struct AddressFacts {
    bool parsed = false;
    bool local = false;
    std::string own_origin;
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    friend bool operator==(const AddressFacts&, const AddressFacts&) = default;
};
[[nodiscard]] AddressFacts read_address(std::string_view address);

// True for the application's own local content.
[[nodiscard]] bool is_local_origin(std::string_view origin) noexcept;

// nullopt when the call is let through; otherwise the refusal text. A grant's context must hold
// for both of the caller's facts: the address matches it (the asset scheme's host for local
// content, the URL pattern for a remote grant) and the origin is that address's own, never
// opaque. A document whose address is no grant's (blob:, about:, data:) is refused whatever
// origin it inherited.
[[nodiscard]] std::optional<std::string> check(const AccessTables& tables, std::string_view command,
                                               const Caller& caller);
// The same check on an address already reduced to its facts: the caller's label and origin with
// what the check reads of its address.
[[nodiscard]] std::optional<std::string> check(const AccessTables& tables, std::string_view command,
                                               std::string_view label, std::string_view origin,
                                               const AddressFacts& address);

// A text that stands for exactly what one check reads (command, label, origin and the address's
// facts, each with its length in front so no set of parts can stand for another): checks with
// one key give one answer, and the key does not grow with the address's path, query or fragment.
[[nodiscard]] std::string judgement_key(std::string_view command, std::string_view label,
                                        std::string_view origin, const AddressFacts& address);

}  // namespace fw::acl
