/*
 * Checks the UTF-8 helpers on well-formed text and on each kind of broken sequence. decode_front
 * looks at the first scalar only, is_valid judges the whole string, and make_valid repairs it with
 * U+FFFD, so its result must pass is_valid again. The trimming and blank tests build on the same
 * decoding rules: a byte that is not text is not white space either.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace base::utf8 {
namespace {

using namespace std::string_literals;

TEST(Utf8, DecodesWellFormedAndRejectsTheRestOneByteAtATime) {
    struct Case {
        std::string in;
        char32_t value;
        // Bytes to step over. It is 1 for a rejected sequence, however many bytes belong to it, so
        // a caller that steps by it always advances.
        std::size_t length;
    } cases[] = {
        {"a", U'a', 1},
        {"\xd8\xaa", 0x062A, 2},
        {"\xe2\x80\xa8", 0x2028, 3},
        {"\xf0\x9f\x98\x80", 0x1F600, 4},
        {"\xc0\xaf", NOT_A_SCALAR, 1},          // overlong
        {"\xe0\x80\xaf", NOT_A_SCALAR, 1},      // overlong
        {"\xed\xa0\x80", NOT_A_SCALAR, 1},      // surrogate
        {"\xf4\x90\x80\x80", NOT_A_SCALAR, 1},  // past U+10FFFF
        {"\xe2\x80", NOT_A_SCALAR, 1},          // cut short
        {"\x80", NOT_A_SCALAR, 1},
        {"\xff", NOT_A_SCALAR, 1},
        {"\0"s, 0, 1},
    };
    for (const auto& c : cases) {
        Scalar s = decode_front(c.in);
        EXPECT_EQ(s.value, c.value) << c.in;
        EXPECT_EQ(s.length, c.length) << c.in;
        // Each input is either one whole scalar or broken at its start, which is why the verdict
        // on the whole string must match that of the first decode.
        EXPECT_EQ(is_valid(c.in), c.value != NOT_A_SCALAR) << c.in;
    }
}

// E2 80 could begin a three-byte character, so before "z" the two bytes count as one part and give
// one U+FFFD. In ED A0 80 the A0 may not follow ED, so no part is longer than a byte and three
// come out.
TEST(Utf8, MakeValidReplacesEachMaximalIllFormedPart) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain \xd8\xaa", "plain \xd8\xaa"},
        {"a\xffz", "a\xef\xbf\xbdz"},
        {"a\xe2\x80z", "a\xef\xbf\xbdz"},  // one replacement for the cut-short sequence
        {"\xf0\x9f\x98", "\xef\xbf\xbd"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},  // C0 starts nothing, AF is a lone continuation
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"x\x80\x80", "x\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make_valid(c.in), c.out) << c.in;
        EXPECT_TRUE(is_valid(make_valid(c.in)));
    }
}

// One replacement per invalid sequence, never one per byte: a name cut inside a character
// reads the same wherever it is turned into text. Valid bytes, NUL among them, are kept.
TEST(Utf8, MakeValidTable) {
    // U+FFFD in UTF-8, kept in a variable so that expected values show the number of replacements:
    // R + R is two.
    const std::string R = "\xef\xbf\xbd";
    struct Case {
        const char* what;
        std::string in, out;
        // Refers to the input. Where it is true, the expected output equals the input byte for
        // byte.
        bool valid;
    } cases[] = {
        {"valid, every length", "a\xd8\xaa\xe2\x80\xa8\xf0\x9f\x98\x80",
         "a\xd8\xaa\xe2\x80\xa8\xf0\x9f\x98\x80", true},
        {"highest scalar", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", true},
        {"NUL", "a\0b"s, "a\0b"s, true},
        {"stray byte", "a\xe9z", "a" + R + "z", false},
        {"cut short, three-byte", "a\xe2\x82z", "a" + R + "z", false},
        {"cut short, four-byte", "a\xf0\x9f\x98z", "a" + R + "z", false},
        {"cut short at the end", "ab\xe2\x82", "ab" + R, false},
        {"cut short before NUL", "\xe2\x82\0"s, R + "\0"s, false},
        {"cut short twice", "\xe2\x82\xe2\x82", R + R, false},
        {"overlong two-byte", "\xc1\xbf", R + R, false},
        {"overlong three-byte", "\xe0\x9f\xbf", R + R + R, false},
        {"overlong four-byte", "\xf0\x8f\xbf\xbf", R + R + R + R, false},
        {"surrogate", "\xed\xbf\xbf", R + R + R, false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", R + R + R + R, false},
        {"lead byte past U+10FFFF", "\xf5\x80\x80\x80", R + R + R + R, false},
        {"lone continuation", "a\x80z", "a" + R + "z", false},
        {"bytes never in UTF-8", "\xfe\xff", R + R, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make_valid(c.in), c.out) << c.what;
        EXPECT_EQ(is_valid(c.in), c.valid) << c.what;
        EXPECT_TRUE(is_valid(make_valid(c.in))) << c.what;
    }
}

// Trimming goes by whole characters, not bytes: the ideographic space E3 80 80 is removed as one.
// In " \xff " both spaces go and the FF stays, as it decodes to no character.
TEST(Utf8, TrimsUnicodeSpaceButStopsAtBytesThatAreNotText) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  0 ", "0"},
        {"\t\n0\r", "0"},
        {"\xe3\x80\x80"
         "0\xc2\xa0",
         "0"},  // ideographic space, no-break space
        {"\xe2\x80\x8b"
         "0",
         "\xe2\x80\x8b"
         "0"},  // zero width space is not white space
        {" \xff ", "\xff"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.in), c.out) << c.in;
    EXPECT_TRUE(is_blank(""));
    // A line separator and an ideographic space count as blank alongside the ASCII space, and the
    // empty string is blank too.
    EXPECT_TRUE(is_blank(" \xe2\x80\xa8\xe3\x80\x80"));
    EXPECT_FALSE(is_blank(" \xff"));
    EXPECT_FALSE(is_blank(" x "));
}

}  // namespace
}  // namespace base::utf8
