#pragma once
// The one UTF-8 toolkit of every target: decoding, validation, lossy repair, Unicode white
// space and trimming. Page texts, environment variables and file names all pass through here,
// so one name reaches the page in one form whichever layer turned it into text.

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t NOT_A_SCALAR = 0xFFFFFFFF;

struct Scalar {
    char32_t value;      // NOT_A_SCALAR when the bytes there are not well-formed UTF-8
    std::size_t length;  // bytes taken; 1 for a byte that does not start a well-formed sequence
};

// Decodes the character at the start of `s` (not empty). No overlongs, surrogates or values
// past U+10FFFF.
[[nodiscard]] Scalar decode_front(std::string_view s) noexcept;

[[nodiscard]] bool is_valid(std::string_view bytes) noexcept;

// The text with every ill-formed sequence (its maximal well-formed start, or one byte)
// replaced by U+FFFD, as browsers decode. Well-formed bytes, NUL among them, stay as they are.
[[nodiscard]] std::string make_valid(std::string_view bytes);

// The code points of the Unicode White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t c) noexcept;

// Removes leading and trailing Unicode white space. Bytes that are not UTF-8 are never
// removed, so trimming stops at them.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view text) noexcept;

// True when `text` is empty or every character is Unicode white space.
[[nodiscard]] bool is_blank(std::string_view text) noexcept;

}  // namespace base::utf8
