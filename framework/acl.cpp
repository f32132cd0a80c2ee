#include "acl.h"

#include "base/utf8.h"
#include "url/url.h"

namespace fw::acl {
namespace {

// The refusal goes back to the page as JSON text, which must be UTF-8; a command name is
// whatever bytes the request's path held. A NUL is valid text and stays, so the name is said
// byte for byte; only sequences that are not UTF-8 become U+FFFD.
std::string text_of(std::string_view bytes) { return base::utf8::make_valid(bytes); }

// The caller's two facts, read once per check.
struct Judged {
    bool local = false;              // local content: the asset scheme's own address and origin
    std::optional<url::Url> remote;  // a remote address whose origin is the calling origin
};

bool is_local_address(const url::Url& a) {
    return a.scheme == "app" && a.host == "localhost" && !a.port && a.username.empty() &&
           a.password.empty();
}

Judged judge(const Caller& caller) {
    Judged j;
    auto address = url::parse(caller.address);
    if (!address) return j;
    if (is_local_origin(caller.origin)) {
        j.local = is_local_address(*address);
        return j;
    }
    // An opaque origin (a sandboxed document) is never granted, and an address whose own origin
    // is opaque is no remote page, whatever origin the document inherited from its maker.
    if (caller.origin == "null") return j;
    const std::string own = address->origin();
    if (own == "null") return j;
    auto origin = url::parse(caller.origin);
    if (!origin || origin->origin() != own) return j;
    j.remote = std::move(address);
    return j;
}

bool grant_matches(const CommandGrant& g, const Caller& caller, const Judged& judged) {
    const bool context_ok = g.context.kind == GrantContext::Kind::Local
                                ? judged.local
                                : judged.remote && url::matches(g.context.pattern, *judged.remote);
    if (!context_ok) return false;
    for (const auto& w : g.windows) {
        if (glob_match(w, caller.label)) return true;
    }
    return false;
}

bool any_matches(const std::vector<CommandGrant>& grants, const Caller& caller,
                 const Judged& judged) {
    for (const auto& g : grants) {
        if (grant_matches(g, caller, judged)) return true;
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
    const Judged judged = judge(caller);

    if (auto d = tables.denied.find(command);
        d != tables.denied.end() && any_matches(d->second, caller, judged)) {
        return "command " + text_of(command) + " is denied for window `" + text_of(caller.label) +
               "` on " + text_of(caller.origin);
    }
    auto a = tables.allowed.find(command);
    if (a == tables.allowed.end() || !any_matches(a->second, caller, judged)) {
        return "command " + text_of(command) + " not allowed for window `" + text_of(caller.label) +
               "` on " + text_of(caller.origin);
    }
    return std::nullopt;
}

}  // namespace fw::acl
