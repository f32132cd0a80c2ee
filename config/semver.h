#pragma once
// Semantic versions (major.minor.patch[-pre][+build]).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velun::config {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // empty when there is no pre-release part
    std::string build;  // empty when there is no build metadata
    bool operator==(const SemVer&) const = default;
};

[[nodiscard]] std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace velun::config
