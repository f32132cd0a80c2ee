#include "base/lexical_path.h"

#include <vector>

namespace base {

std::string lexically_normal(std::string_view path) {
    if (path.empty()) return {};
    const bool absolute = path.front() == '/';
    // Each kept part as a view into `path`; a ".." pops one, so every part is touched at most
    // twice.
    std::vector<std::string_view> kept;
    std::size_t leading_up = 0;  // ".." parts kept at the front of a relative path
    bool directory = false;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(i, end - i);
        i = end + 1;
        directory = end < path.size() || part == "." || part == "..";
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (kept.size() > leading_up) {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(part);
                ++leading_up;
            }
            continue;
        }
        kept.push_back(part);
    }
    if (kept.empty()) return absolute ? "/" : ".";
    std::size_t size = absolute ? 1 : 0;
    for (const auto& part : kept) size += part.size() + 1;
    std::string out;
    out.reserve(size);
    if (absolute) out += '/';
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k) out += '/';
        out += kept[k];
    }
    if (directory && kept.size() > leading_up) out += '/';  // ".." names a directory already
    return out;
}

}  // namespace base
