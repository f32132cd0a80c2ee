#pragma once
// The lenient base64 decoder of the download chunks.

//
// Kept within C++20 and free of <expected> so that clang++-14 can build it for fuzzing.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velun::core {

// Standard alphabet. Tab, line feed, carriage return and space are skipped; the first "="
// ends the input; leftover bits are dropped and neither length nor padding is checked. Any
// other byte refuses the whole text (nullopt; the page is told BAD_BASE64).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

inline constexpr std::string_view BAD_BASE64 = "bad base64";

}  // namespace velun::core
