/*
 * Checks base64_decode against a table of literals, then against an encoder written out in the
 * test, then with one extra piece put in at each offset of a 64-character text. Together the
 * results fix four rules: blanks are skipped, "=" ends the text, bits short of a whole byte are
 * dropped, and a bad byte ahead of any "=" refuses the whole text.
 */
#include "base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velun::core {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A refused input has no bytes to compare, so output is read only when ok is true.
struct DecodeCase {
    std::string input;
    std::string output;
    bool ok = true;
};

TEST(Base64Decode, LenientByTheAccumulatorRule) {
    // Each character adds 6 bits and a byte leaves at 8: "QUI" gives 18 bits, hence "AB" with two
    // bits dropped, and "Q" alone gives nothing. The row with an explicit length of 5 needs it,
    // since a plain literal would stop at the NUL and decode as "QU".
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
    // Runs lengths 0 to 8 one by one, then 69, 130, 191 and 252, so no padding, "=" and "==" also
    // occur on longer inputs.
    for (std::size_t n = 0; n <= all.size(); n += (n < 8 ? 1 : 61)) {
        std::vector<std::uint8_t> in(all.begin(), all.begin() + static_cast<long>(n));
        std::string enc;
        for (std::size_t i = 0; i < n; i += 3) {
            // Bytes past the end stay zero bits in the 24-bit group: {0, 1} gives 0x000100 and
            // encodes as "AAE=".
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

// Whole groups go four characters at a time; a blank, "=" or bad byte at any offset of a long
// text must read as it does one character at a time.
TEST(Base64Decode, AnyByteAtAnyOffsetOfALongText) {
    std::string plain;
    // The factor is odd, so the 48 bytes all differ, and the sum passes 127 and 255, which brings
    // in high bytes too.
    for (int i = 0; i < 48; ++i) plain += static_cast<char>(i * 37 + 11);
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < plain.size(); i += 3) {
        // Cast before widening: a negative char would sign-extend and its high bits would spoil
        // the OR.
        const std::uint32_t v = static_cast<std::uint8_t>(plain[i]) << 16 |
                                static_cast<std::uint8_t>(plain[i + 1]) << 8 |
                                static_cast<std::uint8_t>(plain[i + 2]);
        for (int shift : {18, 12, 6, 0}) text += ALPHABET[(v >> shift) & 63];
    }
    ASSERT_EQ(text.size(), 64u);
    ASSERT_EQ(text_of(*base64_decode(text)), plain);
    for (std::size_t at = 0; at <= text.size(); ++at) {
        SCOPED_TRACE(at);
        const std::string before = text.substr(0, at), after = text.substr(at);
        for (const char* blank : {" ", "\r\n", "\t\t\t", "    "})
            EXPECT_EQ(text_of(*base64_decode(before + blank + after)), plain);
        // "=" ends the text: only whole bytes of what came before it.
        auto cut = base64_decode(before + "=" + after);
        ASSERT_TRUE(cut);
        // Five characters hold 30 bits, so a cut at 5 leaves 30 / 8 = 3 bytes.
        EXPECT_EQ(text_of(*cut), plain.substr(0, at * 6 / 8));
        for (const char* bad : {"*", "-", "\x80", "\v"})
            EXPECT_FALSE(base64_decode(before + bad + after));
    }
}

}  // namespace
}  // namespace velun::core
