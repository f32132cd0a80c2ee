#pragma once
// Access-control tables: which commands may be called from which window labels and page origins.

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

// True for the application's own local content.
[[nodiscard]] bool is_local_origin(std::string_view origin) noexcept;

// nullopt when the call is let through; otherwise the refusal text. A grant's context must hold
// for both of the caller's facts: the address matches it (the asset scheme's host for local
// content, the URL pattern for a remote grant) and the origin is that address's own, never
// opaque. A document whose address is no grant's (blob:, about:, data:) is refused whatever
// origin it inherited.
[[nodiscard]] std::optional<std::string> check(const AccessTables& tables, std::string_view command,
                                               const Caller& caller);

}  // namespace fw::acl
