/*
 * Works on path text alone, in two groups. join and resolve glue their parts together loosely and
 * leave doubled slashes and dot segments to normalize, while dirname and basename cut at the last
 * slash and leave dot segments as they are. extname builds on basename, so it ignores trailing
 * slashes too.
 */
#include "standard/path_ops.h"

#include "base/lexical_path.h"

namespace fw::standard::path {
namespace {

std::string_view strip_trailing_slashes(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}

}  // namespace

std::string normalize(std::string_view p) {
    if (p.empty()) return ".";
    const base::FoldedPath folded = base::fold_path(p);
    const bool trailing = p.back() == '/';
    // Nothing is left to join here: "//" gives "/", "./" stays "./" and "." stays ".".
    if (folded.parts.empty()) return folded.absolute ? "/" : trailing ? "./" : ".";
    std::string out = base::join_folded(folded);
    if (trailing) out += '/';
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        // Guarded so that leading empty parts don't make the result absolute: {"", "a"} gives "a".
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
    // The rightmost absolute part starts the path; the parts left of it play no role. Joined
    // from there left to right, so each part is copied once.
    std::size_t first = parts.size();
    bool absolute = false;
    while (first > 0 && !absolute) {
        --first;
        absolute = !parts[first].empty() && parts[first].front() == '/';
    }
    std::size_t size = cwd.size() + 1;
    for (std::size_t i = first; i < parts.size(); ++i) size += parts[i].size() + 1;
    std::string acc;
    acc.reserve(size);
    if (!absolute) acc = cwd;
    for (std::size_t i = first; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        // An absolute first part brings its own slash. With cwd "/home/u", {"a", "../b"} becomes
        // "/home/u/a/../b", then "/home/u/b".
        if (!absolute || !acc.empty()) acc += '/';
        acc += parts[i];
    }
    std::string out = normalize(acc);
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string dirname(std::string_view p) {
    if (p.empty()) return ".";
    p = strip_trailing_slashes(p);
    size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Stripped again for doubled separators: "a//b" gives "a".
    std::string_view head = strip_trailing_slashes(p.substr(0, slash));
    if (head.empty() || head == "/") return "/";
    return std::string(head);
}

std::string basename(std::string_view p, std::optional<std::string_view> ext) {
    p = strip_trailing_slashes(p);
    if (p == "/") return "";
    size_t slash = p.rfind('/');
    std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);
    // The strict size test keeps a name that is nothing but the extension: ".txt" without ".txt"
    // stays ".txt".
    if (ext && !ext->empty() && base.size() > ext->size() && base.ends_with(*ext))
        base.remove_suffix(ext->size());
    return std::string(base);
}

std::string extname(std::string_view p) {
    std::string base = basename(p);
    // Its last dot is at index 1, so the test below would return ".".
    if (base == "..") return "";
    size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return base.substr(dot);
}

bool is_absolute(std::string_view p) { return !p.empty() && p.front() == '/'; }

}  // namespace fw::standard::path
