#pragma once

#include <string_view>

namespace velun::signin {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// True for the code points of the Unicode White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t c) noexcept;

// Removes leading and trailing Unicode white space. Bytes that do not decode as UTF-8 are
// never removed, so trimming stops at them.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text) noexcept;

}  // namespace velun::signin
