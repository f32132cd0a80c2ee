#include "base/lexical_path.h"

namespace base {

FoldedPath fold_path(std::string_view path) {
    FoldedPath f;
    f.absolute = !path.empty() && path.front() == '/';
    // A ".." pops what the one before pushed, so every part is touched at most twice.
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (f.parts.size() > f.leading_up) {
                f.parts.pop_back();
            } else if (!f.absolute) {
                f.parts.push_back(part);
                ++f.leading_up;
            }
            continue;
        }
        f.parts.push_back(part);
    }
    return f;
}

std::string join_folded(const FoldedPath& folded) {
    std::size_t size = folded.absolute ? 1 : 0;
    for (const auto& part : folded.parts) size += part.size() + 1;
    std::string out;
    out.reserve(size);
    if (folded.absolute) out += '/';
    for (std::size_t k = 0; k < folded.parts.size(); ++k) {
        if (k) out += '/';
        out += folded.parts[k];
    }
    return out;
}

std::string lexically_normal(std::string_view path) {
    if (path.empty()) return {};
    const FoldedPath f = fold_path(path);
    if (f.parts.empty()) return f.absolute ? "/" : ".";
    std::string out = join_folded(f);
    const std::string_view last = path.substr(path.rfind('/') + 1);  // all of it without a slash
    const bool directory = last.empty() || last == "." || last == "..";
    if (directory && f.parts.size() > f.leading_up) out += '/';  // ".." names a directory already
    return out;
}

}  // namespace base
