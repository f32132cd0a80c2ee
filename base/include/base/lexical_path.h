#pragma once
// A path's "." and ".." parts folded by its text alone, as judging a path before it is used
// needs: a test of the folded form holds for what the path names, whatever its text walks
// through, and links are left for the system to follow.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The parts of a path that stay once repeated slashes, "." parts and ".." parts are folded, as
// views into its text: each ".." takes the part before it away; above the root there is nothing
// to leave, and a relative path keeps its leading ".." parts. Linear in the size.
struct FoldedPath {
    bool absolute = false;
    std::vector<std::string_view> parts;
    std::size_t leading_up = 0;  // ".." parts kept at the front of a relative path
};
[[nodiscard]] FoldedPath fold_path(std::string_view path);

// The parts joined by "/", behind a "/" for an absolute path ("" for no part of a relative one).
[[nodiscard]] std::string join_folded(const FoldedPath& folded);

// The folded path. A path that ended in a slash, "." or ".." still ends in a slash (unless it
// ends in a kept ".."), so it still names a directory only. "" stays "", a relative path folded
// to nothing is ".".
[[nodiscard]] std::string lexically_normal(std::string_view path);

}  // namespace base
