// The access-control tables: the shell's own permission manifest, the framework's standard
// manifests, and the grants that follow from them. Everything comes from constants: the granted
// commands are read off the same constant tables that the manifests are made of, and their
// counts are checked when this file compiles.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app_context.h"
#include "settings.h"
#include "standard/modules.h"

namespace velun::config {
namespace {

using fw::standard::MODULES;

// The shell's own commands; every one of them is granted.
constexpr std::string_view OWN_COMMANDS[] = {
    "velun_window_ctl",
    "velun_open_window",
    "velun_open_app_window",
    "velun_gate_open",
    "velun_gate_show",
    "velun_app_ready",
    "tts_available",
    "tts_speak",
    "tts_stop",
    "velun_update_begin",
    "velun_update_chunk",
    "velun_sudrim_begin",
    "velun_sudrim_chunk",
    "velun_sudrim_cancel",
    "velun_update_install",
    "velun_sudrim_install",
    "velun_sudrim_installed",
    "velun_sudrim_launch",
    "velun_rd_start",
    "velun_rd_set_password",
    "velun_rd_new_password",
    "velun_rd_info",
    "velun_signin_state",
    "velun_signin_mint",
    "velun_signin_share",
    "velun_signin_forget",
    "velun_signin_forget_here",
    // Granted, but no handler answers them: the page gets "Command {} not found".
    "quvo_private_window",
    "quvo_set_options",
    "quvo_devtools",
};

constexpr std::size_t standard_command_count() {
    std::size_t n = 0;
    for (const auto& m : MODULES) n += m.commands.size();
    return n;
}

constexpr std::size_t default_command_count() {
    std::size_t n = 0;
    for (const auto& m : MODULES) n += fw::standard::default_count(m);
    return n;
}

static_assert(std::size(OWN_COMMANDS) == 30);
static_assert(std::size(MODULES) == 9);
static_assert(2 * standard_command_count() == 326, "standard manifests hold 326 permissions");
static_assert(default_command_count() == 92, "the nine default sets grant 92 commands");

// Window labels that may call anything granted.
constexpr std::string_view WINDOW_PATTERNS[] = {"main", "velun-battle-*", "private-*"};

[[noreturn]] void fatal(const std::string& what) {
    std::fprintf(stderr, "building the access-control tables failed: %s\n", what.c_str());
    std::abort();
}

fw::acl::PermissionSet default_set(std::vector<std::string> permissions) {
    return {"default", "", std::move(permissions)};
}

fw::acl::CommandPermission permission(std::string id, std::string command, bool allow) {
    fw::acl::CommandPermission p;
    p.identifier = std::move(id);
    (allow ? p.allow : p.deny).push_back(std::move(command));
    return p;
}

// "allow-" and "deny-" for one command, keyed by their identifiers.
void add_permission_pair(fw::acl::PermissionManifest& m, std::string_view permission_name,
                         const std::string& command) {
    for (bool allow : {true, false}) {
        std::string id = fw::standard::permission_id(allow ? "allow-" : "deny-", permission_name);
        m.permissions.emplace(id, permission(id, command, allow));
    }
}

fw::acl::PermissionManifest own_manifest() {
    fw::acl::PermissionManifest m;
    for (std::string_view c : OWN_COMMANDS) add_permission_pair(m, c, std::string(c));
    return m;
}

fw::acl::PermissionManifest module_manifest(const fw::standard::Module& module) {
    fw::acl::PermissionManifest m;
    std::vector<std::string> defaults;
    for (const auto& c : module.commands) {
        add_permission_pair(m, c.name, fw::standard::command_name(module.name, c.name));
        if (c.in_default) defaults.push_back(fw::standard::permission_id("allow-", c.name));
    }
    m.default_set = default_set(std::move(defaults));
    return m;
}

// The core manifest holds no permission of its own: its default set names the module ones.
fw::acl::PermissionManifest core_manifest() {
    fw::acl::PermissionManifest m;
    std::vector<std::string> sets;
    for (const auto& module : MODULES) sets.push_back(std::string(module.name) + ":default");
    m.default_set = default_set(std::move(sets));
    return m;
}

// The same four grants for every granted command: local content first, then the platform
// origin, the second service host and any host under the platform domain.
std::vector<fw::acl::CommandGrant> grants() {
    const std::vector<std::string> windows(std::begin(WINDOW_PATTERNS), std::end(WINDOW_PATTERNS));
    std::vector<fw::acl::CommandGrant> out;
    fw::acl::CommandGrant local;
    local.context.kind = fw::acl::GrantContext::Kind::Local;
    local.windows = windows;
    out.push_back(std::move(local));
    for (std::string pattern : {std::string(settings::PLATFORM_ORIGIN),
                                "https://" + std::string(settings::SECOND_SERVICE_HOST),
                                "https://*." + std::string(settings::PLATFORM_DOMAIN)}) {
        auto compiled = fw::url::compile_pattern(pattern);
        if (!compiled) fatal("the pattern " + pattern + " does not compile");
        fw::acl::CommandGrant g;
        g.context.kind = fw::acl::GrantContext::Kind::Remote;
        g.context.pattern_text = pattern;
        g.context.pattern = *compiled;
        g.windows = windows;
        out.push_back(std::move(g));
    }
    return out;
}

}  // namespace

fw::acl::AccessTables build_access_tables() {
    fw::acl::AccessTables t;
    t.manifests.emplace(std::string(fw::acl::APP_MANIFEST_KEY), own_manifest());
    for (const auto& module : MODULES)
        t.manifests.emplace(std::string(module.name), module_manifest(module));
    t.manifests.emplace(std::string(fw::acl::CORE_MANIFEST_KEY), core_manifest());

    // Granted: the own "allow-" permissions of all own commands, and the core default set
    // expanded through the module default sets. Denied: nothing.
    const auto g = grants();
    for (std::string_view c : OWN_COMMANDS) t.allowed.emplace(std::string(c), g);
    for (const auto& module : MODULES) {
        for (const auto& c : module.commands) {
            if (c.in_default) t.allowed.emplace(fw::standard::command_name(module.name, c.name), g);
        }
    }
    return t;
}

std::span<const std::string_view> own_commands() { return OWN_COMMANDS; }

}  // namespace velun::config
