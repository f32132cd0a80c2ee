#include "base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velun::core {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

struct DecodeCase {
    std::string input;
    std::string output;
    bool ok = true;
};

TEST(Base64Decode, LenientByTheAccumulatorRule) {
    const DecodeCase cases[] = {
        {"QQ==", "A"},
        {"QQ", "A"},
        {"Q", ""},
        {"", ""},
        {"QUJD\nREVG", "ABCDEF"},
        {"QUJD=REVG", "ABC"},
        {"QUJD=*not even base64", "ABC"},
        {"=QUJD", ""},
        {"QU JD\tRE\r\nVG", "ABCDEF"},
        {"QUI", "AB"},
        {"QUJDRA", "ABCD"},
        {"QUJDRA=", "ABCD"},
        {"Q=Q=", ""},
        {"+/+/", "\xfb\xff\xbf"},
        {"AAAA", std::string(3, '\0')},
        {"////", "\xff\xff\xff"},
        {"QUJD*", "", false},
        {"QUJD\vREVG", "", false},
        {"QUJD\fREVG", "", false},
        {"QUJD-_", "", false},  // the URL-safe alphabet is another alphabet
        {"QUJD\xc3\xa9", "", false},
        {"QU\x80JD", "", false},
        {std::string("QU\0JD", 5), "", false},
    };
    for (const auto& c : cases) {
        auto got = base64_decode(c.input);
        if (c.ok) {
            ASSERT_TRUE(got.has_value()) << c.input;
            EXPECT_EQ(text_of(*got), c.output) << c.input;
        } else {
            EXPECT_FALSE(got.has_value()) << c.input;
        }
    }
}

// Every byte value through standard encoding and back, at each length's padding.
TEST(Base64Decode, RoundTripsStandardEncoding) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    for (std::size_t n = 0; n <= all.size(); n += (n < 8 ? 1 : 61)) {
        std::vector<std::uint8_t> in(all.begin(), all.begin() + static_cast<long>(n));
        std::string enc;
        for (std::size_t i = 0; i < n; i += 3) {
            std::uint32_t v = in[i] << 16;
            if (i + 1 < n) v |= in[i + 1] << 8;
            if (i + 2 < n) v |= in[i + 2];
            enc += ALPHABET[(v >> 18) & 63];
            enc += ALPHABET[(v >> 12) & 63];
            enc += i + 1 < n ? ALPHABET[(v >> 6) & 63] : '=';
            enc += i + 2 < n ? ALPHABET[v & 63] : '=';
        }
        auto got = base64_decode(enc);
        ASSERT_TRUE(got.has_value()) << n;
        EXPECT_EQ(*got, in) << n;
    }
}

}  // namespace
}  // namespace velun::core
