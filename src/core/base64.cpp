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
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t acc = 0;  // only its low bits matter; the shifts may wrap
    unsigned pending = 0;
    for (unsigned char c : text) {
        std::uint8_t v = TABLE[c];
        if (v < 64) {
            acc = (acc << 6) | v;
            if (pending < 2) {
                pending += 6;
            } else {
                pending -= 2;
                out.push_back(static_cast<std::uint8_t>(acc >> pending));
            }
        } else if (v == SKIP) {
            continue;
        } else if (v == STOP) {
            break;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace velun::core
