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
    std::optional<url::Url> remote;  // what the patterns compare of a remote address whose origin
                                     // is the calling origin: scheme, host and port only
};

Judged judge(std::string_view origin, const AddressFacts& address) {
    Judged j;
    if (!address.parsed) return j;
    if (is_local_origin(origin)) {
        j.local = address.local;
        return j;
    }
    // An opaque origin (a sandboxed document) is never granted, and an address whose own origin
    // is opaque is no remote page, whatever origin the document inherited from its maker.
    if (origin == "null") return j;
    if (address.own_origin == "null") return j;
    auto parsed_origin = url::parse(origin);
    if (!parsed_origin || parsed_origin->origin() != address.own_origin) return j;
    url::Url compared;
    compared.scheme = address.scheme;
    compared.host = address.host;
    compared.port = address.port;
    j.remote = std::move(compared);
    return j;
}

void append_part(std::string& key, std::string_view part) {
    key.append(std::to_string(part.size())).push_back(':');
    key.append(part);
}

bool grant_matches(const CommandGrant& g, std::string_view label, const Judged& judged) {
    const bool context_ok = g.context.kind == GrantContext::Kind::Local
                                ? judged.local
                                : judged.remote && url::matches(g.context.pattern, *judged.remote);
    if (!context_ok) return false;
    for (const auto& w : g.windows) {
        if (glob_match(w, label)) return true;
    }
    return false;
}

bool any_matches(const std::vector<CommandGrant>& grants, std::string_view label,
                 const Judged& judged) {
    for (const auto& g : grants) {
        if (grant_matches(g, label, judged)) return true;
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

AddressFacts read_address(std::string_view address) {
    AddressFacts f;
    auto a = url::parse(address);
    if (!a) return f;
    f.parsed = true;
    f.local = a->scheme == "app" && a->host == "localhost" && !a->port && a->username.empty() &&
              a->password.empty();
    f.own_origin = a->origin();
    f.scheme = std::move(a->scheme);
    f.host = std::move(a->host);
    f.port = a->port;
    return f;
}

std::string judgement_key(std::string_view command, std::string_view label, std::string_view origin,
                          const AddressFacts& address) {
    std::string key;
    key.reserve(command.size() + label.size() + origin.size() + address.own_origin.size() +
                address.scheme.size() + (address.host ? address.host->size() : 0) + 48);
    append_part(key, command);
    append_part(key, label);
    append_part(key, origin);
    key.push_back(address.parsed ? 'p' : '-');
    key.push_back(address.local ? 'l' : '-');
    append_part(key, address.own_origin);
    append_part(key, address.scheme);
    key.push_back(address.host ? 'h' : '-');
    append_part(key, address.host.value_or(""));
    key.append(address.port ? std::to_string(*address.port) : "-");
    return key;
}

std::optional<std::string> check(const AccessTables& tables, std::string_view command,
                                 std::string_view label, std::string_view origin,
                                 const AddressFacts& address) {
    const Judged judged = judge(origin, address);

    if (auto d = tables.denied.find(command);
        d != tables.denied.end() && any_matches(d->second, label, judged)) {
        return "command " + text_of(command) + " is denied for window `" + text_of(label) +
               "` on " + text_of(origin);
    }
    auto a = tables.allowed.find(command);
    if (a == tables.allowed.end() || !any_matches(a->second, label, judged)) {
        return "command " + text_of(command) + " not allowed for window `" + text_of(label) +
               "` on " + text_of(origin);
    }
    return std::nullopt;
}

std::optional<std::string> check(const AccessTables& tables, std::string_view command,
                                 const Caller& caller) {
    return check(tables, command, caller.label, caller.origin, read_address(caller.address));
}

}  // namespace fw::acl
