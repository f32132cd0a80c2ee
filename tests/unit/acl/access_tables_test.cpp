// The shell's access-control tables: what the manifests hold, and that the granted commands and
// their grants are exactly what the resolution rule makes of those manifests.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_context.h"

namespace velun::config {
namespace {

using fw::acl::GrantContext;

// Built on the first call and shared by the tests below, which only read it; being const, no test
// can change what a later one sees.
const fw::acl::AccessTables& tables() {
    static const fw::acl::AccessTables t = build_access_tables();
    return t;
}

// Label patterns in which '*' stands for any run of characters. Each grant's list is compared with
// this vector as a whole, so the order counts as well as the names.
const std::vector<std::string> WINDOWS = {"main", "velun-battle-*", "private-*"};

// The core default set's order, and per module: commands, and commands in its default set.
struct ModuleCounts {
    // Both the module's key in the manifests and the part of its command names before the dot, as
    // "event" in "event.emit_to".
    std::string key;
    size_t commands;
    size_t defaults;
};
// The order of the rows matters: ManifestCounts builds the expected core default set from it,
// "path:default" first and "tray:default" last.
const std::vector<ModuleCounts> MODULE_COUNTS = {
    {"path", 8, 8},  {"event", 4, 4},     {"window", 78, 28}, {"webview", 18, 4}, {"app", 15, 8},
    {"image", 5, 5}, {"resources", 1, 1}, {"menu", 22, 22},   {"tray", 12, 12},
};

TEST(AccessTables, ManifestCounts) {
    const auto& m = tables().manifests;
    // The nine modules above, the shell's own manifest and the core one.
    EXPECT_EQ(m.size(), 11u);

    size_t total = 0;
    for (const auto& [key, manifest] : m) total += manifest.permissions.size();
    // 326 permissions from the modules, 60 of the shell's own and none from core.
    EXPECT_EQ(total, 386u);

    const auto& own = m.at(std::string(fw::acl::APP_MANIFEST_KEY));
    EXPECT_EQ(own.permissions.size(), 60u);
    // With no default set to choose among them, all the own "allow-" permissions are granted; the
    // 60 here are 30 pairs, hence the 30 own commands counted further down.
    EXPECT_FALSE(own.default_set);

    size_t standard = 0;
    for (const auto& c : MODULE_COUNTS) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(m.contains(c.key));
        const auto& module = m.at(c.key);
        // Two for each command, one "allow-" and one "deny-": window's 78 commands give 156
        // permissions.
        EXPECT_EQ(module.permissions.size(), 2 * c.commands);
        // An assertion that stops the test, because the lines after it dereference the optional
        // set.
        ASSERT_TRUE(module.default_set);
        EXPECT_EQ(module.default_set->identifier, "default");
        EXPECT_EQ(module.default_set->description, "");
        EXPECT_EQ(module.default_set->permissions.size(), c.defaults);
        standard += module.permissions.size();
    }
    // Twice the 163 commands in the table.
    EXPECT_EQ(standard, 326u);

    const auto& core = m.at(std::string(fw::acl::CORE_MANIFEST_KEY));
    // Core grants nothing by itself; its default set only names the default sets of the modules.
    EXPECT_TRUE(core.permissions.empty());
    ASSERT_TRUE(core.default_set);
    std::vector<std::string> order;
    for (const auto& c : MODULE_COUNTS) order.push_back(c.key + ":default");
    EXPECT_EQ(core.default_set->permissions, order);
}

// Every permission names one command in one list, "allow-x"/"deny-x" come in pairs for the same
// command, and x is the command's own name with '_' written '-'.
TEST(AccessTables, PermissionsArePairsOfOneCommand) {
    for (const auto& [key, manifest] : tables().manifests) {
        SCOPED_TRACE(key);
        for (const auto& [id, p] : manifest.permissions) {
            SCOPED_TRACE(id);
            EXPECT_EQ(p.identifier, id);
            // Exactly one command in the two lists together; this must hold before the first
            // element of either is read.
            ASSERT_EQ(p.allow.size() + p.deny.size(), 1u);
            const bool allow = !p.allow.empty();
            const std::string& command = allow ? p.allow[0] : p.deny[0];
            // Drops the module prefix if there is one: "event.emit_to" leaves "emit_to", which
            // becomes "emit-to" below, while an own name without a dot is kept whole.
            std::string tail =
                command.substr(command.find('.') == std::string::npos ? 0 : command.find('.') + 1);
            for (auto& ch : tail) ch = ch == '_' ? '-' : ch;
            EXPECT_EQ(id, (allow ? "allow-" : "deny-") + tail);
            const std::string twin = (allow ? "deny-" : "allow-") + tail;
            ASSERT_TRUE(manifest.permissions.contains(twin));
            const auto& other = manifest.permissions.at(twin);
            // The twin must hold the same command in the opposite list, and nothing else there.
            EXPECT_EQ(allow ? other.deny : other.allow, std::vector<std::string>{command});
            if (key != fw::acl::APP_MANIFEST_KEY) {
                EXPECT_EQ(command.substr(0, key.size() + 1), key + ".");
            }
        }
    }
    // The own names as the table of own commands gives them, e.g.:
    const auto& own = tables().manifests.at(std::string(fw::acl::APP_MANIFEST_KEY));
    EXPECT_EQ(own.permissions.at("allow-velun-signin-state").allow,
              std::vector<std::string>{"velun_signin_state"});
    EXPECT_EQ(own.permissions.at("deny-quvo-devtools").deny,
              std::vector<std::string>{"quvo_devtools"});
    const auto& event = tables().manifests.at("event");
    EXPECT_EQ(event.permissions.at("allow-emit-to").allow,
              std::vector<std::string>{"event.emit_to"});
}

// The rule: the own "allow-" permissions, and the core default set expanded through the module
// default sets into their "allow-" permissions; each granted command gets the four grants.
std::set<std::string> resolve(const fw::acl::AccessTables& t) {
    // A set, so a command reached by more than one path counts once.
    std::set<std::string> granted;
    for (const auto& [id, p] : t.manifests.at(std::string(fw::acl::APP_MANIFEST_KEY)).permissions) {
        if (id.starts_with("allow-")) granted.insert(p.allow.begin(), p.allow.end());
    }
    for (const auto& set :
         t.manifests.at(std::string(fw::acl::CORE_MANIFEST_KEY)).default_set->permissions) {
        // "window:default" gives "window", the key of the manifest to expand.
        const std::string module = set.substr(0, set.find(':'));
        const auto& manifest = t.manifests.at(module);
        // A default set that names a permission its manifest lacks makes at() throw, which fails
        // the test.
        for (const auto& id : manifest.default_set->permissions) {
            EXPECT_TRUE(id.starts_with("allow-")) << id;
            const auto& p = manifest.permissions.at(id);
            granted.insert(p.allow.begin(), p.allow.end());
        }
    }
    return granted;
}

TEST(AccessTables, AllowedCommandsFollowFromTheManifests) {
    const auto& t = tables();
    std::set<std::string> allowed;
    for (const auto& [name, grants] : t.allowed) allowed.insert(name);
    EXPECT_EQ(allowed, resolve(t));
    // 30 own commands and the 92 that the module default sets add up to.
    EXPECT_EQ(allowed.size(), 122u);

    size_t own = 0;
    std::map<std::string, size_t> per_module;
    for (const auto& name : allowed) {
        auto dot = name.find('.');
        if (dot == std::string::npos)
            ++own;
        else
            ++per_module[name.substr(0, dot)];
    }
    EXPECT_EQ(own, 30u);
    // A module with no granted command reads as 0 here, since operator[] creates the missing
    // entry, and is reported as a mismatch.
    for (const auto& c : MODULE_COUNTS) EXPECT_EQ(per_module[c.key], c.defaults) << c.key;

    // A few names as pages call them.
    for (const char* name :
         {"velun_window_ctl", "quvo_private_window", "quvo_set_options", "quvo_devtools",
          "event.listen", "event.unlisten", "event.emit", "event.emit_to", "window.inner_size",
          "window.toggle_maximize", "webview.toggle_devtools", "app.version", "tray.create",
          "resources.close", "path.join"})
        EXPECT_TRUE(t.allowed.contains(name)) << name;
    // Existing commands outside the default sets, then near misses: wrong case, the dashed
    // spelling that belongs to permission names, and a name without its module.
    for (const char* name : {"window.set_size", "window.create", "window.close", "webview.create",
                             "app.hide", "TTS_SPEAK", "window.inner-size", "inner_size"})
        EXPECT_FALSE(t.allowed.contains(name)) << name;

    // The "deny-" permissions exist in the manifests, but none of them is put into effect.
    EXPECT_TRUE(t.denied.empty());
}

TEST(AccessTables, EveryGrantedCommandHasTheFourGrantsInOrder) {
    const std::vector<std::string> remote = {"https://www.velun.ir", "https://accounts.velun.ir",
                                             "https://*.velun.ir"};
    for (const auto& [name, grants] : tables().allowed) {
        SCOPED_TRACE(name);
        // Must stop here on a mismatch, as grants 0 to 3 are indexed below.
        ASSERT_EQ(grants.size(), 4u);
        EXPECT_EQ(grants[0].context.kind, GrantContext::Kind::Local);
        for (size_t i = 1; i < 4; ++i) {
            EXPECT_EQ(grants[i].context.kind, GrantContext::Kind::Remote);
            // Grant 0 is the local one, so remote pattern i - 1 belongs to grant i.
            EXPECT_EQ(grants[i].context.pattern_text, remote[i - 1]);
        }
        for (const auto& g : grants) {
            EXPECT_EQ(g.windows, WINDOWS);
            EXPECT_TRUE(g.webviews.empty());
        }
    }
    // The compiled patterns are the texts: scheme and host fixed, default port.
    const auto& g = tables().allowed.at("tts_speak");
    EXPECT_EQ(g[1].context.pattern.host, "www.velun.ir");
    EXPECT_EQ(g[2].context.pattern.host, "accounts.velun.ir");
    EXPECT_EQ(g[3].context.pattern.host, "*.velun.ir");
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(g[i].context.pattern.scheme, "https");
        // No port is stored when the pattern text names none.
        EXPECT_FALSE(g[i].context.pattern.port);
    }
}

}  // namespace
}  // namespace velun::config
