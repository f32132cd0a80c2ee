#pragma once
// POSIX path text operations of the `path` set. Pure: they look at no file, and only resolve()
// reads the working directory it is given.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::standard::path {

// "." and ".." segments and repeated slashes folded; a trailing slash is kept; "" gives ".".
[[nodiscard]] std::string normalize(std::string_view p);
// The non-empty parts joined by '/' and normalised; no parts give ".".
[[nodiscard]] std::string join(const std::vector<std::string>& parts);
// The parts applied right to left until one is absolute, on top of cwd; normalised, and without
// a trailing slash unless it is the root.
[[nodiscard]] std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
// Everything before the last segment: "/a/b/" -> "/a", "a" -> ".", "/a" -> "/".
[[nodiscard]] std::string dirname(std::string_view p);
// The last segment, without ext when it ends with it and is longer: "/a/b.txt" -> "b.txt".
[[nodiscard]] std::string basename(std::string_view p,
                                   std::optional<std::string_view> ext = std::nullopt);
// From the last '.' of the last segment on, unless that segment starts with its only dot:
// "a.tar.gz" -> ".gz", "a." -> ".", ".profile" -> "", "a" -> "".
[[nodiscard]] std::string extname(std::string_view p);
[[nodiscard]] bool is_absolute(std::string_view p);

}  // namespace fw::standard::path
