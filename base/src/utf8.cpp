#include "base/utf8.h"

#include <cstdint>

namespace base::utf8 {
namespace {

// How many bytes of `s`, from its start, form the longest prefix of some well-formed
// sequence; 0 when the first byte cannot start one. Equal to the sequence's length when the
// sequence is complete.
std::size_t well_formed_prefix(std::string_view s, std::size_t& needed) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t b0 = byte(0);
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (b0 < 0x80) {
        needed = 1;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        needed = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        needed = 3;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        needed = 4;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        needed = 1;
        return 0;
    }
    std::size_t n = 1;
    while (n < needed && n < s.size()) {
        const unsigned b = byte(n);
        const unsigned l = n == 1 ? lo : 0x80;
        const unsigned h = n == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
        ++n;
    }
    return n;
}

Scalar decode_back(std::string_view s) noexcept {
    for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
        const auto b = static_cast<std::uint8_t>(s[s.size() - len]);
        if ((b & 0xC0) == 0x80) continue;
        Scalar d = decode_front(s.substr(s.size() - len));
        if (d.value != NOT_A_SCALAR && d.length == len) return d;
        break;
    }
    return {NOT_A_SCALAR, 1};
}

}  // namespace

Scalar decode_front(std::string_view s) noexcept {
    std::size_t needed = 1;
    const std::size_t n = well_formed_prefix(s, needed);
    if (n == 0 || n < needed) return {NOT_A_SCALAR, 1};
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<std::uint8_t>(s[i]));
    };
    switch (n) {
        case 1:
            return {byte(0), 1};
        case 2:
            return {((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F), 2};
        case 3:
            return {((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F), 3};
        default:
            return {((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                        (byte(3) & 0x3F),
                    4};
    }
}

bool is_valid(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const Scalar d = decode_front(bytes);
        if (d.value == NOT_A_SCALAR) return false;
        bytes.remove_prefix(d.length);
    }
    return true;
}

std::string make_valid(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t needed = 1;
        const std::size_t n = well_formed_prefix(bytes, needed);
        if (n != 0 && n == needed) {
            out.append(bytes.substr(0, n));
        } else {
            out += "\xEF\xBF\xBD";
        }
        bytes.remove_prefix(n == 0 ? 1 : n);
    }
    return out;
}

bool is_unicode_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) noexcept {
    while (!text.empty()) {
        const Scalar d = decode_front(text);
        if (d.value == NOT_A_SCALAR || !is_unicode_space(d.value)) break;
        text.remove_prefix(d.length);
    }
    while (!text.empty()) {
        const Scalar d = decode_back(text);
        if (d.value == NOT_A_SCALAR || !is_unicode_space(d.value)) break;
        text.remove_suffix(d.length);
    }
    return text;
}

bool is_blank(std::string_view text) noexcept {
    while (!text.empty()) {
        const Scalar d = decode_front(text);
        if (d.value == NOT_A_SCALAR || !is_unicode_space(d.value)) return false;
        text.remove_prefix(d.length);
    }
    return true;
}

}  // namespace base::utf8
