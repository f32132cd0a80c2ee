#include <cstdio>
#include <cstdlib>

#include "app_context.h"
#include "settings.h"

namespace velun::config {
namespace {

constexpr const char* OWN_COMMANDS[] = {
    "velun_window_ctl", "velun_open_window", "velun_open_app_window", "velun_gate_open",
    "velun_gate_show", "velun_app_ready", "tts_available", "tts_speak", "tts_stop",
    "velun_update_begin", "velun_update_chunk", "velun_sudrim_begin", "velun_sudrim_chunk",
    "velun_sudrim_cancel", "velun_update_install", "velun_sudrim_install", "velun_sudrim_installed",
    "velun_sudrim_launch", "velun_rd_start", "velun_rd_set_password", "velun_rd_new_password",
    "velun_rd_info", "velun_signin_state", "velun_signin_mint", "velun_signin_share",
    "velun_signin_forget", "velun_signin_forget_here", "quvo_private_window", "quvo_set_options",
    "quvo_devtools",
};

constexpr const char* EVENT_COMMANDS[] = {"event.listen", "event.unlisten", "event.emit", "event.emit_to"};

[[noreturn]] void fatal(const std::string& what) {
    std::fprintf(stderr, "building the access-control tables failed: %s\n", what.c_str());
    std::abort();
}

std::vector<fw::acl::CommandGrant> grants() {
    const std::vector<std::string> windows = {"main", "velun-battle-*", "private-*"};
    std::vector<fw::acl::CommandGrant> out;
    fw::acl::CommandGrant local;
    local.context.kind = fw::acl::GrantContext::Kind::Local;
    local.windows = windows;
    out.push_back(local);
    for (std::string pattern : {std::string(settings::PLATFORM_ORIGIN),
                                "https://" + std::string(settings::SECOND_SERVICE_HOST),
                                "https://*." + std::string(settings::PLATFORM_DOMAIN)}) {
        fw::acl::CommandGrant g;
        g.context.kind = fw::acl::GrantContext::Kind::Remote;
        auto compiled = fw::url::compile_pattern(pattern);
        if (!compiled) fatal("pattern " + pattern + " does not compile");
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
    auto g = grants();
    for (const char* c : OWN_COMMANDS) t.allowed.emplace(c, g);
    for (const char* c : EVENT_COMMANDS) t.allowed.emplace(c, g);
    return t;
}

}  // namespace velun::config
