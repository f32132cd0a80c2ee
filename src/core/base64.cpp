#include "base64.h"

#include <array>

namespace velun::core {
namespace {

constexpr std::uint8_t SKIP = 0xFE;
constexpr std::uint8_t STOP = 0xFD;
constexpr std::uint8_t BAD = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    t.fill(BAD);
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<std::uint8_t>(i);
        t['a' + i] = static_cast<std::uint8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    for (unsigned char c : {'\t', '\n', '\r', ' '}) t[c] = SKIP;
    t['='] = STOP;
    return t;
}

constexpr std::array<std::uint8_t, 256> TABLE = make_table();

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::uint8_t* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    std::uint32_t acc = 0;  // only its low bits matter; the shifts may wrap
    unsigned pending = 0;
    while (p != end) {
        // Between whole groups, four alphabet characters at once: the bulk of any chunk.
        if (pending == 0) {
            while (end - p >= 4) {
                const std::uint32_t a = TABLE[p[0]], b = TABLE[p[1]], c = TABLE[p[2]],
                                    d = TABLE[p[3]];
                if ((a | b | c | d) >= 64) break;  // a blank, "=" or a bad byte: one at a time
                const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
                o[0] = static_cast<std::uint8_t>(v >> 16);
                o[1] = static_cast<std::uint8_t>(v >> 8);
                o[2] = static_cast<std::uint8_t>(v);
                o += 3;
                p += 4;
            }
            if (p == end) break;
        }
        const std::uint8_t v = TABLE[*p++];
        if (v < 64) {
            acc = (acc << 6) | v;
            if (pending < 2) {
                pending += 6;
            } else {
                pending -= 2;
                *o++ = static_cast<std::uint8_t>(acc >> pending);
            }
        } else if (v == STOP) {
            break;
        } else if (v != SKIP) {
            return std::nullopt;
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace velun::core
