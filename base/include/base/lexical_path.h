#pragma once
// A path's "." and ".." parts folded by its text alone, as judging a path before it is used
// needs: a test of the folded form holds for what the path names, whatever its text walks
// through, and links are left for the system to follow.

#include <string>
#include <string_view>

namespace base {

// Repeated slashes become one, "." parts go, and each ".." takes the part before it away
// (above the root there is nothing to leave; a relative path keeps its leading ".." parts).
// A path that ended in a slash, "." or ".." still ends in a slash (unless it ends in a kept
// ".."), so it still names a directory only. "" stays "", a relative path folded to nothing is ".".
// Linear in the size.
[[nodiscard]] std::string lexically_normal(std::string_view path);

}  // namespace base
