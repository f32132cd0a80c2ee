#include "acl.h"

#include "base/utf8.h"
#include "url/url.h"

namespace fw::acl {
namespace {

// The refusal goes back to the page as JSON text, which must be UTF-8; a command name is
// whatever bytes the request's path held. A NUL is valid text and stays, so the name is said
// byte for byte; only sequences that are not UTF-8 become U+FFFD.
std::string text_of(std::string_view bytes) { return base::utf8::make_valid(bytes); }

bool grant_matches(const CommandGrant& g, const Caller& caller,
                   const std::optional<url::Url>& origin) {
    bool context_ok = false;
    if (g.context.kind == GrantContext::Kind::Local) {
        context_ok = is_local_origin(caller.origin);
    } else {
        context_ok =
            origin && !is_local_origin(caller.origin) && url::matches(g.context.pattern, *origin);
    }
    if (!context_ok) return false;
    for (const auto& w : g.windows) {
        if (glob_match(w, caller.label)) return true;
    }
    return false;
}

bool any_matches(const std::vector<CommandGrant>& grants, const Caller& caller,
                 const std::optional<url::Url>& origin) {
    for (const auto& g : grants) {
        if (grant_matches(g, caller, origin)) return true;
    }
    return false;
}

}  // namespace

bool glob_match(std::string_view p, std::string_view t) noexcept {
    // Iterative match with one back-track point: linear in practice, never recursive.
    size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ti;
        } else if (pi < p.size() && p[pi] == t[ti]) {
            ++pi;
            ++ti;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

bool is_local_origin(std::string_view origin) noexcept { return origin == "app://localhost"; }

std::optional<std::string> check(const AccessTables& tables, std::string_view command,
                                 const Caller& caller) {
    std::optional<url::Url> origin;
    if (!is_local_origin(caller.origin)) origin = url::parse(caller.origin);

    if (auto d = tables.denied.find(command);
        d != tables.denied.end() && any_matches(d->second, caller, origin)) {
        return "command " + text_of(command) + " is denied for window `" + text_of(caller.label) +
               "` on " + text_of(caller.origin);
    }
    auto a = tables.allowed.find(command);
    if (a == tables.allowed.end() || !any_matches(a->second, caller, origin)) {
        return "command " + text_of(command) + " not allowed for window `" + text_of(caller.label) +
               "` on " + text_of(caller.origin);
    }
    return std::nullopt;
}

}  // namespace fw::acl
