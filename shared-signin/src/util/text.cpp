#include "util/text.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velun::signin {
namespace {

struct Decoded {
    char32_t cp;
    std::size_t len;
};

// Decodes one code point at the start of `s`; none when the bytes there are not UTF-8.
std::optional<Decoded> decode_front(std::string_view s) noexcept {
    if (s.empty()) return std::nullopt;
    const auto b0 = static_cast<std::uint8_t>(s[0]);
    if (b0 < 0x80) return Decoded{b0, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() < len) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, len};
}

// Decodes the last code point of `s`; none when the bytes there are not UTF-8.
std::optional<Decoded> decode_back(std::string_view s) noexcept {
    for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
        const auto b = static_cast<std::uint8_t>(s[s.size() - len]);
        if ((b & 0xC0) == 0x80) continue;
        auto d = decode_front(s.substr(s.size() - len));
        if (d && d->len == len) return d;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        auto d = decode_front(bytes);
        if (!d) return false;
        bytes.remove_prefix(d->len);
    }
    return true;
}

bool is_unicode_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) noexcept {
    while (auto d = decode_front(text)) {
        if (!is_unicode_space(d->cp)) break;
        text.remove_prefix(d->len);
    }
    while (auto d = decode_back(text)) {
        if (!is_unicode_space(d->cp)) break;
        text.remove_suffix(d->len);
    }
    return text;
}

}  // namespace velun::signin
