/*
 * Feeds JSON texts to read_json and read_json_in_place and holds the results against nlohmann's
 * parser, used here as the reference. Tables of texts go through expect_accepted or
 * expect_refused, which need both parsers to give the same verdict and, on acceptance, the same
 * value. Texts on which the two differ on purpose, a NUL byte after the value and nesting beyond
 * kJsonMaxDepth, are checked by hand instead. Other tests build their texts by padding, cutting or
 * nesting, so that one feature lands at many offsets or depths. The in-place tests also compare
 * buffer addresses to tell whether a string took over the input's memory.
 */
#include "json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "json_agreement.h"

namespace fw {
namespace {

using json_agreement::difference;
using json_agreement::disagreement;
using json_agreement::in_place_difference;
using json_agreement::reference;
using namespace std::string_literals;

// Makes a text fit for a failure message: printable ASCII stays, other bytes become \xNN, and only
// the first 200 bytes are shown. A backslash is printed as it is, so the output can't always be
// turned back into the input.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 200)) {
        // Plain char may be signed. Without the cast, byte 0xC3 would be negative and would print
        // as FFFFFFC3 rather than C3.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            // Four characters and the terminator are needed, as in \xC3, so 8 bytes leave room.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        }
    }
    // The full size is added because the cut would otherwise hide that the text was longer, as
    // with the multi-megabyte strings in LargeStrings.
    if (text.size() > 200) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

// nlohmann must accept text too (keeps the tables honest), and read_json must build the same,
// in place or not.
void expect_accepted(std::string_view text) {
    // Names the failing text in messages from the checks below. A failed ASSERT here returns from
    // this helper only, so a caller's loop goes on to its next entry.
    SCOPED_TRACE(printable(text));
    const std::optional<Json> theirs = reference(text);
    ASSERT_TRUE(theirs) << "nlohmann refuses an entry of an accepting table";
    const std::optional<Json> ours = read_json(text);
    ASSERT_TRUE(ours);
    // difference describes the first argument against the second as text, and an empty result
    // means that they match. Both optionals must hold a value by now, which the ASSERTs above
    // ensure.
    EXPECT_EQ(difference(*ours, *theirs), "");
    EXPECT_EQ(in_place_difference(text), "");
}

// Both parsers must refuse. A text that only read_json refuses, such as "1" followed by a NUL,
// would fail here and needs its own checks.
void expect_refused(std::string_view text) {
    SCOPED_TRACE(printable(text));
    EXPECT_FALSE(reference(text)) << "nlohmann accepts an entry of a refusing table";
    EXPECT_FALSE(read_json(text));
    EXPECT_EQ(in_place_difference(text), "");
}

// A string value holding content, as it sits in a document.
std::string in_quotes(std::string_view content) { return "\"" + std::string(content) + "\""; }

// The entries are C strings, so a text with an embedded NUL can't be listed in this form; tests
// that need one use std::string with the s suffix.
TEST(JsonReader, AcceptsWellFormedDocuments) {
    for (const char* text : {
             "null",
             "true",
             "false",
             "0",
             "\"\"",
             "[]",
             "{}",
             "[[]]",
             "[{}]",
             "{\"\":{}}",
             "[null,true,false]",
             "[1,\"a\",[2,[3,{}]],{\"b\":null}]",
             "{\"op\":\"size\",\"width\":1280,\"height\":800}",
             "{\"a\":{\"b\":{\"c\":[1,2,{\"d\":\"e\"}]}}}",
             "{\"\":\"\"}",
             "[\"\",\"\",\"\"]",
             "{\"z\":1,\"a\":2,\"m\":3}",
             "[0,-0,0.5,-0.5,1e1,1E1,1e+1,1e-1]",
             "{\"k\":[],\"l\":{},\"m\":[{}],\"n\":[[[]]]}",
         })
        expect_accepted(text);
}

// Covers unclosed, mismatched and doubled punctuation, wrong literals, comments, and several
// values side by side. Literals must match in full and in case: "tru", "truee" and "True" are all
// refused.
TEST(JsonReader, RefusesMalformedStructure) {
    for (const char* text : {
             "",
             "[",
             "]",
             "{",
             "}",
             "[1,]",
             "[,1]",
             "[,]",
             "[1 2]",
             "[1,,2]",
             "{,}",
             "{\"a\"}",
             "{\"a\":}",
             "{\"a\" 1}",
             "{\"a\":1,}",
             "{\"a\":1 \"b\":2}",
             "{1:2}",
             "{null:1}",
             "{'a':1}",
             "['a']",
             "{\"a\":1]",
             "[1}",
             "[\"a\":1]",
             "{\"a\",1}",
             "[1,[2,[3]]",
             "{\"a\":{\"b\":1}",
             "\"abc",
             "\"",
             "tru",
             "truee",
             "nul",
             "nulll",
             "fals",
             "True",
             "NULL",
             "undefined",
             "/* c */1",
             "// c\n1",
             "1 // c",
             "#1",
             "()",
             ":",
             ",",
             "[]:",
             "{}{}",
             "[][]",
             "1 2",
             "\"a\" \"b\"",
             "[\"a\"\"b\"]",
         })
        expect_refused(text);
}

// Literals such as "\xC2\xA0" "1" are split because a hex escape takes in as many hex digits as
// follow; in one piece, the 1 would become part of the escape.
TEST(JsonReader, WhitespaceIsOnlySpaceTabLineFeedAndReturn) {
    for (const char* text : {" 1", "1 ", "\t\n\r 1 \r\n\t", " [ 1 , 2 ] ",
                             "{ \"a\" : [ ] , \"b\" : { } }", "\n\n[\n\t1\n]\n\n", "[\r\n]"})
        expect_accepted(text);
    // Form feed, vertical tab and Unicode spaces count as stray bytes. The last two entries show
    // that a byte order mark is skipped neither a second time nor after a leading space.
    for (const char* text : {"\f1", "1\f", "\v1", "[1\v]",
                             "\xC2\xA0"
                             "1",
                             "1\xC2\xA0",
                             "[1,\xE2\x80\x83"
                             "2]",
                             "\xEF\xBB\xBF\xEF\xBB\xBF"
                             "1",
                             " \xEF\xBB\xBF"
                             "1"})
        expect_refused(text);
}

TEST(JsonReader, SkipsOneByteOrderMarkAtTheStart) {
    for (const char* text : {"\xEF\xBB\xBF"
                             "1",
                             "\xEF\xBB\xBF {}", "\xEF\xBB\xBF\"a\""})
        expect_accepted(text);
    // A mark with nothing after it is refused because no value follows, and a partial mark or one
    // further on is refused as a stray byte.
    for (const char* text : {"\xEF\xBB\xBF",
                             "\xEF\xBB"
                             "1",
                             "\xEF"
                             "1",
                             "1\xEF\xBB\xBF",
                             "[\xEF\xBB\xBF"
                             "1]"})
        expect_refused(text);
}

// Each entry begins with a complete value, so a reader that stopped as soon as the value closed
// would wrongly accept it.
TEST(JsonReader, RefusesAnythingAfterTheValue) {
    for (const char* text :
         {"1 x", "[]]", "{}}", "nullnull", "true false", "0 0", "\"a\"b", "1,", "[1],", "{}\x01"})
        expect_refused(text);
}

// nlohmann takes a NUL byte for the end of the input; read_json refuses (the deliberate
// difference), while everything before the NUL still reads as nlohmann reads the whole.
TEST(JsonReader, RefusesANulByteAfterTheValue) {
    // The s suffix makes std::string literals that keep the bytes after the NUL; a const char*
    // would end at the first one.
    for (const std::string& text : {"1\0"s, "1\0x"s, "[1]  \0 junk"s, "{}\0{"s, "\"a\"\0\"b\""s}) {
        SCOPED_TRACE(printable(text));
        EXPECT_TRUE(reference(text));
        EXPECT_FALSE(read_json(text));
        // disagreement returns empty although the two verdicts above differ, so it allows for the
        // NUL rule. A direct comparison of verdicts would not.
        EXPECT_EQ(disagreement(text), "");
    }
    // Here the NUL comes before the value is complete, so nlohmann refuses as well and
    // expect_refused applies. The literal "\0" "1" is split because an octal escape would
    // otherwise take in the digit.
    for (const std::string& text :
         {"\0"s,
          "\0"
          "1"s,
          "[1\0]"s, "\"a\0\""s, "tr\0ue"s, "-\0"s, "{\"a\0\":1}"s, "{\"a\":\0}"s})
        expect_refused(text);
}

TEST(JsonReader, BuildsTheLastValueOfARepeatedKey) {
    // The key "a" gets 1, then [2,3], then an object. Only the object may remain, with no merging
    // of the earlier values.
    const std::optional<Json> j = read_json(R"({"a":1,"b":true,"a":[2,3],"a":{"c":"d"}})");
    ASSERT_TRUE(j);
    EXPECT_EQ(*j, Json::parse(R"({"b":true,"a":{"c":"d"}})"));
    for (const char* text :
         {R"({"a":1,"a":2})", R"({"a":{"x":1},"a":{"y":2}})", R"({"a":[1,2,3],"a":[]})",
          R"({"\u0061":1,"a":2})", R"([{"k":1,"k":null},{"k":"v","k":"w"}])"})
        expect_accepted(text);
}

// type and value are both needed: 1.0 and 1 compare equal in nlohmann, and only the type and the
// dump tell them apart.
struct NumberCase {
    const char* text;
    Json::value_t type;
    const char* value;  // nlohmann's dump of it
};

// Without a fraction or exponent, a minus sign gives number_integer and its absence
// number_unsigned, even for 0 and -0. An integer beyond its 64-bit type becomes a float:
// 18446744073709551615 is still unsigned, 18446744073709551616 is not. Values too small for a
// double become zero and keep their sign, as -1e-400 gives -0.0. The last entry has its 1 in the
// 53rd decimal place, so e360 yields 1e307; an exponent can't be judged too large before the
// digits are counted in.
TEST(JsonReader, NumbersTakeNlohmannsTypes) {
    using T = Json::value_t;
    const NumberCase cases[] = {
        {"0", T::number_unsigned, "0"},
        {"-0", T::number_integer, "0"},
        {"7", T::number_unsigned, "7"},
        {"-7", T::number_integer, "-7"},
        {"1.0", T::number_float, "1.0"},
        {"-0.0", T::number_float, "-0.0"},
        {"1e3", T::number_float, "1000.0"},
        {"1E+3", T::number_float, "1000.0"},
        {"0e0", T::number_float, "0.0"},
        {"-1E-0", T::number_float, "-1.0"},
        {"9223372036854775807", T::number_unsigned, "9223372036854775807"},
        {"9223372036854775808", T::number_unsigned, "9223372036854775808"},
        {"-9223372036854775807", T::number_integer, "-9223372036854775807"},
        {"-9223372036854775808", T::number_integer, "-9223372036854775808"},
        {"-9223372036854775809", T::number_float, "-9.223372036854776e+18"},
        {"9999999999999999999", T::number_unsigned, "9999999999999999999"},
        {"10000000000000000000", T::number_unsigned, "10000000000000000000"},
        {"18446744073709551615", T::number_unsigned, "18446744073709551615"},
        {"18446744073709551616", T::number_float, "1.8446744073709552e+19"},
        {"18446744073709551619", T::number_float, "1.8446744073709552e+19"},
        {"20000000000000000000", T::number_float, "2e+19"},
        {"99999999999999999999", T::number_float, "1e+20"},
        {"-18446744073709551616", T::number_float, "-1.8446744073709552e+19"},
        {"123456789012345678901234567890", T::number_float, "1.2345678901234568e+29"},
        {"1.7976931348623157e308", T::number_float, "1.7976931348623157e+308"},
        {"4.9e-324", T::number_float, "5e-324"},
        {"2e-324", T::number_float, "0.0"},
        {"1e-400", T::number_float, "0.0"},
        {"-1e-400", T::number_float, "-0.0"},
        {"0e99999999999999999999", T::number_float, "0.0"},
        {"1e-99999999999999999999", T::number_float, "0.0"},
        {"0.00000000000000000000000000000000000000000000000000001e360", T::number_float, "1e+307"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Json> j = read_json(c.text);
        ASSERT_TRUE(j);
        EXPECT_EQ(j->type(), c.type);
        EXPECT_EQ(j->dump(), c.value);
        // Alone, the number ends with the input; in the next two texts it ends at a bracket or a
        // brace. That exercises both ways of finding its last digit.
        expect_accepted(c.text);
        expect_accepted("[" + std::string(c.text) + "]");
        expect_accepted("{\"n\":" + std::string(c.text) + "}");
    }
}

// Values at or next to rounding boundaries. 9007199254740993.0 is 2^53 + 1, halfway between two
// doubles, and goes to the even one, 9007199254740992. The three long entries starting 1.000 lie
// at, just below and just above 1 + 2^-53, so only the one ending in 6 rounds up from 1.
// 1.7976931348623158e308 still rounds to the largest double, while the same number ending in 9 is
// in the refusing table below.
TEST(JsonReader, FloatsRoundAsNlohmanns) {
    for (const char* text : {
             "0.1",
             "0.3",
             "1e23",
             "9007199254740993",
             "9007199254740993.0",
             "2.2250738585072011e-308",
             "2.2250738585072014e-308",
             "2.4703282292062327e-324",
             "2.4703282292062328e-324",
             "4.9406564584124654e-324",
             "1.7976931348623158e308",
             "8.98846567431158e307",
             "3.141592653589793238462643383279502884197169399375105820974944",
             "123.456e-78",
             "-123.456E+78",
             "0.000001",
             "1e-7",
             "5e-310",
             "1.5e300",
             "1e308",
             "-1e308",
             "1e-323",
             "7.2057594037927933e16",
             "1.00000000000000011102230246251565404236316680908203125",
             "1.00000000000000011102230246251565404236316680908203124",
             "1.00000000000000011102230246251565404236316680908203126",
         })
        expect_accepted(text);
    // Many digits: past any fixed-size shortcut.
    expect_accepted("0." + std::string(800, '3'));
    expect_accepted("1" + std::string(300, '0'));
    // About 1e30 times 1e-340, so the result is near 1e-310, a subnormal with fewer significant
    // bits than a normal double.
    expect_accepted(std::string(30, '9') + "." + std::string(30, '9') + "e-340");
    // The 1 is in the 401st decimal place, so the value is 1e-401 times 1e400, or 0.1. Neither the
    // zeros nor the exponent may decide the result alone.
    expect_accepted("0." + std::string(400, '0') + "1e400");
}

// Besides bad grammar, this covers well-formed numbers that round to infinity, such as 1e400,
// which are refused rather than clamped.
TEST(JsonReader, RefusesMalformedAndInfiniteNumbers) {
    for (const char* text : {
             "01",
             "-01",
             "00",
             "0.",
             "1.",
             ".1",
             "-.1",
             "+1",
             "-",
             "--1",
             "-+1",
             "1e",
             "1e+",
             "1e-",
             "1E",
             "1.e3",
             "1.0e",
             "0x10",
             "1_000",
             "1,5",
             "Infinity",
             "-Infinity",
             "NaN",
             "inf",
             "1e400",
             "-1e400",
             "1.7976931348623159e308",
             "1e99999999999999999999",
             "[01]",
             "[1.]",
             "{\"a\":-}",
             "1.5.2",
             "1e5e5",
             "1ee5",
             "- 1",
             "1 .5",
             "0.e1",
             "2.-1",
         })
        expect_refused(text);
    // Overflow reached through the number of digits instead of the exponent. The third text is
    // 1e-101 times 1e500, that is 1e399, still beyond a double.
    expect_refused("1" + std::string(400, '0'));
    expect_refused("-" + std::string(400, '9') + ".5");
    expect_refused("0." + std::string(100, '0') + "1e500");
    // Exponents too long for any integer type, either way.
    for (const std::size_t n : {18, 19, 20, 21, 40, 70}) {
        // The lengths go around the 64-bit limits, which have 19 digits signed and 20 unsigned. An
        // exponent that wrapped while being read could come out small or with the wrong sign and
        // turn a refusal into an acceptance.
        const std::string ones(n, '1'), nines(n, '9');
        for (const std::string& big : {"4.94E" + ones, "1e+" + nines, "-0.5e" + nines})
            expect_refused(big);
        // A huge negative exponent gives zero, which is a valid result. With a zero mantissa even
        // a huge positive exponent gives zero, so "0e" and the nines belong here and not among the
        // refused.
        for (const std::string& small :
             {"4.94E-" + ones, "1e-" + nines, "-0.5e-" + nines, "0e" + nines})
            expect_accepted(small);
    }
}

// value is a std::string and not a const char* because some results contain a NUL byte.
struct EscapeCase {
    const char* text;  // a JSON string
    std::string value;
};

TEST(JsonReader, DecodesEscapes) {
    const EscapeCase cases[] = {
        {R"("\"")", "\""},
        {R"("\\")", "\\"},
        {R"("\/")", "/"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("a\nb\tc")", "a\nb\tc"},
        {R"("\u0041\u0062")", "Ab"},
        {R"("\u0000")", "\0"s},
        {R"("x\u0000y")", "x\0y"s},
        {R"("\u001f\u007F")", "\x1F\x7F"},
        {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
        {R"("\u0080\u07ff")", "\xC2\x80\xDF\xBF"},
        {R"("\u0800\u20AC\uFFFF")", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
        {R"("\ud7ff\ue000")", "\xED\x9F\xBF\xEE\x80\x80"},
        {R"("\uD800\uDC00")", "\xF0\x90\x80\x80"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {R"("\\u0041")", "\\u0041"},
        {R"("\"\\\"")", "\"\\\""},
        {R"("\u0022\u005c")", "\"\\"},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Json> j = read_json(c.text);
        ASSERT_TRUE(j);
        ASSERT_TRUE(j->is_string());
        EXPECT_EQ(j->get_ref<const std::string&>(), c.value);
        expect_accepted(c.text);
    }
}

TEST(JsonReader, RefusesBadEscapes) {
    for (const char* text : {
             R"("\")",
             R"("\x41")",
             R"("\'")",
             R"("\a")",
             R"("\0")",
             R"("\U0041")",
             R"("\u")",
             R"("\u12")",
             R"("\u123")",
             R"("\u12G4")",
             R"("\u-123")",
             R"("\u 123")",
             R"("\uD800")",
             R"("\ud800x")",
             R"("\uD800\u0041")",
             R"("\uD800\uD800")",
             R"("\uDBFF\uE000")",
             R"("\uDC00")",
             R"("\uDFFF\uD800")",
             R"("\uD800\n")",
             R"("\uD800\")",
             R"("\uD800\u")",
             R"("\uD800\uDC0")",
             R"("\uD800\\uDC00")",
             R"("\uD800" "\uDC00")",
             "\"\\",
             "\"\\u00",
             "\"\\uD800",
             "\"\\uD800\\uDC00",
         })
        expect_refused(text);
}

// One byte between two quotes, for all 256 values. 0x7F counts as plain; bytes from 0x80 up are
// ill-formed on their own. A quote leaves one quote too many, and a backslash escapes the closing
// quote so that the string never ends.
TEST(JsonReader, EveryLoneByteInAString) {
    for (int b = 0; b < 256; ++b) {
        const std::string content(1, static_cast<char>(b));
        const bool plain = b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
        SCOPED_TRACE(b);
        if (plain) {
            const std::optional<Json> j = read_json(in_quotes(content));
            ASSERT_TRUE(j);
            EXPECT_EQ(j->get_ref<const std::string&>(), content);
            expect_accepted(in_quotes(content));
        } else {
            expect_refused(in_quotes(content));
        }
    }
}

// Well-formed UTF-8 around every boundary class, and the ill-formed kinds.
const char* const kGoodUtf8[] = {
    "\xC2\x80",         "\xDF\xBF",         "\xC3\xA9",
    "\xE0\xA0\x80",     "\xE2\x82\xAC",     "\xEC\xBF\xBF",
    "\xED\x9F\xBF",     "\xEE\x80\x80",     "\xEF\xBF\xBF",
    "\xEF\xBB\xBF",     "\xF0\x90\x80\x80", "\xF0\x9F\x98\x80",
    "\xF3\xBF\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
};
// Stray continuation bytes, overlong forms (E0 9F BF), encoded surrogates (ED A0 80), values above
// U+10FFFF (F4 90 80 80) and truncated sequences. In the last four a quote or an escape stands
// where a continuation byte is due; it must not be taken as part of the character.
const char* const kBadUtf8[] = {
    "\x80",
    "\xBF",
    "\xC0\x80",
    "\xC1\xBF",
    "\xC2",
    "\xC2\x41",
    "\xC2\xC0",
    "\xE0\x80\x80",
    "\xE0\x9F\xBF",
    "\xE0\xA0",
    "\xE2\x82",
    "\xE2\x28\xA1",
    "\xE2\x82\x28",
    "\xED\xA0\x80",
    "\xED\xBF\xBF",
    "\xED\xB0\x80",
    "\xF0\x80\x80\x80",
    "\xF0\x8F\xBF\xBF",
    "\xF0\x90\x80",
    "\xF0\x90",
    "\xF4\x90\x80\x80",
    "\xF5\x80\x80\x80",
    "\xF7\xBF\xBF\xBF",
    "\xF8\x88\x80\x80\x80",
    "\xFC\x84\x80\x80\x80\x80",
    "\xFE",
    "\xFF",
    "\xC3\xA9\x80",
    "\xE2\x82\xAC\xA9",
    "\xF0\x9F\x98\x80\x80",
    "\xC3\"",
    "\xE2\x82\"",
    "\xF0\x9F\x98\"",
    "\xC3\\n",
};

// Each sequence at every offset from the string's start, so that it straddles the wide scan's
// 8-, 16- and 64-byte blocks and falls into the byte-wise tail.
TEST(JsonReader, Utf8AtEveryOffset) {
    // Offsets up to 80 cover a whole 64-byte block and a further 16-byte one. The four tail
    // lengths put the sequence right before the closing quote, or leave up to 70 more bytes after
    // it.
    for (std::size_t before = 0; before <= 80; ++before) {
        for (const std::size_t after :
             {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{70}}) {
            const std::string pad_before(before, 'a'), pad_after(after, 'b');
            for (const char* seq : kGoodUtf8) {
                const std::string content = pad_before + seq + pad_after;
                const std::optional<Json> j = read_json(in_quotes(content));
                ASSERT_TRUE(j) << printable(content);
                // The content has no escapes, so it must come out byte for byte as it went in.
                EXPECT_EQ(j->get_ref<const std::string&>(), content);
                EXPECT_EQ(disagreement(in_quotes(content)), "") << printable(content);
                // The same bytes as a key, which also moves them one place further from the start
                // of the text.
                EXPECT_EQ(disagreement("{" + in_quotes(content) + ":0}"), "") << printable(content);
            }
            for (const char* seq : kBadUtf8) {
                const std::string content = pad_before + seq + pad_after;
                EXPECT_FALSE(read_json(in_quotes(content))) << printable(content);
                EXPECT_EQ(disagreement(in_quotes(content)), "") << printable(content);
                EXPECT_EQ(disagreement("{" + in_quotes(content) + ":0}"), "") << printable(content);
            }
        }
    }
}

// Non-ASCII text with short ASCII runs between (words and spaces), then something to check.
TEST(JsonReader, Utf8WithShortAsciiRunsBetween) {
    // Runs of 0 to 9 bytes go just past 8. Odd lengths are spaces and even ones the letter w, so
    // both kinds of filler occur.
    for (std::size_t run = 0; run <= 9; ++run) {
        const std::string ascii(run, run % 2 ? ' ' : 'w');
        for (const char* first : kGoodUtf8) {
            for (const char* second : kGoodUtf8) {
                const std::string content = first + ascii + second + ascii;
                const std::optional<Json> j = read_json(in_quotes(content));
                ASSERT_TRUE(j) << printable(content);
                EXPECT_EQ(j->get_ref<const std::string&>(), content);
            }
            for (const char* bad : kBadUtf8) {
                const std::string text = in_quotes(first + ascii + bad);
                EXPECT_FALSE(read_json(text)) << printable(text);
                EXPECT_EQ(disagreement(text), "") << printable(text);
            }
            // Two of these are valid escapes and the others end or spoil the string, so no single
            // verdict fits the list; only agreement with nlohmann is asked for.
            for (const char* then : {"\\n", "\\u00e9", "\x01", "\x1F", "\"", "\\"}) {
                const std::string text = in_quotes(first + ascii + then + "z");
                EXPECT_EQ(disagreement(text), "") << printable(text);
            }
            // Two strings in one text show that the reader resumes at the right byte after the
            // first one closes. With a run of 0 the second string is empty.
            const std::string text = "[" + in_quotes(first + ascii) + "," + in_quotes(ascii) + "]";
            const std::optional<Json> j = read_json(text);
            ASSERT_TRUE(j) << printable(text);
            EXPECT_EQ(*j, Json::array({first + ascii, ascii}));
        }
    }
}

// Sequences cut short by the end of the input itself, with nothing to read past.
TEST(JsonReader, Utf8CutByTheEndOfTheInput) {
    for (std::size_t before = 0; before <= 40; ++before) {
        for (const char* seq : kGoodUtf8) {
            const std::string whole = "\"" + std::string(before, 'a') + seq;
            // Starts at 1, the opening quote alone, and ends with the full sequence. No closing
            // quote is ever added, so even the longest prefix must be refused.
            for (std::size_t cut = 1; cut <= whole.size(); ++cut) {
                // A heap copy of exactly the prefix, so that a read past it is caught.
                const std::vector<char> prefix(whole.begin(), whole.begin() + cut);
                // The view covers a vector because a std::string keeps a readable NUL after its
                // last byte, which could hide a read one past the end.
                const std::string_view text(prefix.data(), prefix.size());
                EXPECT_FALSE(read_json(text)) << printable(text);
                EXPECT_EQ(disagreement(text), "") << printable(text);
            }
        }
    }
}

// The bytes that end a plain run (quote, backslash, controls) at every offset.
TEST(JsonReader, SpecialBytesAtEveryOffset) {
    // Offsets up to 140 go past two 64-byte blocks, so the special byte is met at each position
    // within a block.
    for (std::size_t before = 0; before <= 140; ++before) {
        const std::string pad(before, 'x');
        for (const std::size_t after :
             {std::size_t{0}, std::size_t{3}, std::size_t{16}, std::size_t{100}}) {
            const std::string tail(after, 'y');
            for (const std::string& content :
                 {pad + "\\\"" + tail, pad + "\\\\" + tail, pad + "\\n" + tail,
                  pad + "\\u00e9" + tail, pad + "\\ud83d\\ude00" + tail, pad + "\\/\\/" + tail}) {
                const std::optional<Json> j = read_json(in_quotes(content));
                ASSERT_TRUE(j) << content;
                // The expected value comes from nlohmann, as these contents hold escapes and
                // differ from their decoded form.
                EXPECT_EQ(j->get_ref<const std::string&>(),
                          Json::parse(in_quotes(content)).get<std::string>());
            }
            // These are raw control bytes, not escapes. Unlike a NUL after the value, one inside a
            // string is refused by both parsers.
            for (const char bad : {'\0', '\x01', '\n', '\r', '\t', '\x1F'}) {
                const std::string text = in_quotes(pad + bad + tail);
                EXPECT_FALSE(read_json(text)) << printable(text);
                EXPECT_EQ(disagreement(text), "") << printable(text);
            }
            // The closing quote at the very offset, followed by more of the document.
            const std::string text = "[" + in_quotes(pad) + "," + in_quotes(tail) + "]";
            const std::optional<Json> j = read_json(text);
            ASSERT_TRUE(j);
            EXPECT_EQ(*j, Json::array({pad, tail}));
        }
        // Unterminated at every length.
        expect_refused("\"" + pad);
        // The input ends right after a backslash, so the reader must notice that no escape letter
        // is left to read.
        expect_refused("\"" + pad + "\\");
    }
}

// Keys follow the same escape, UTF-8 and control byte rules as string values, including the
// refusal of lone surrogates.
TEST(JsonReader, KeysAreReadLikeStrings) {
    for (const char* text : {
             R"({"\u00e9":1})",
             R"({"\n\t":1})",
             "{\"\xC3\xA9\":1}",
             "{\"\xF0\x9F\x98\x80\":\"\xF0\x9F\x98\x80\"}",
             R"({"\ud83d\ude00":1})",
             R"({"a\"b":1})",
             R"({"\u0000":1})",
         })
        expect_accepted(text);
    for (const char* text : {"{\"\xC0\x80\":1}", "{\"\xED\xA0\x80\":1}", R"({"\uD800":1})",
                             "{\"a\x01\":1}", R"({"\x":1})"})
        expect_refused(text);
}

// Repeats open and close depth times around inner, so nested(2, "[", "1", "]") gives [[1]]. The
// real nesting is deeper if open holds two brackets or inner is itself a container.
std::string nested(std::size_t depth, const char* open, const char* inner, const char* close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(JsonReader, NestsUpToTheDepthLimit) {
    struct Shape {
        const char *open, *inner, *close;
    };
    for (const Shape& s : {Shape{"[", "", "]"}, Shape{"[", "1", "]"}, Shape{"{\"k\":", "{}", "}"},
                           Shape{"[{\"a\":", "[]", "}]"}, Shape{"{\"k\":[", "\"s\"", "]}"}}) {
        bool accepted = false, refused = false;
        // Some shapes open two containers per level and reach the limit at about half as many
        // levels, so the loop has to begin below kJsonMaxDepth / 2.
        for (std::size_t levels = kJsonMaxDepth / 2 - 3; levels <= kJsonMaxDepth + 3; ++levels) {
            const std::string text = nested(levels, s.open, s.inner, s.close);
            const std::size_t depth = json_agreement::nesting(text);
            // Keeps only depths within 3 of the limit on either side. The lower bound adds 3 to
            // depth instead of subtracting it from the limit, which rules out unsigned wraparound.
            if (depth + 3 < kJsonMaxDepth || depth > kJsonMaxDepth + 3) continue;
            SCOPED_TRACE(std::string(s.open) + " depth " + std::to_string(depth));
            if (depth <= kJsonMaxDepth) {
                expect_accepted(text);
                accepted = true;
            } else {
                // nlohmann reads it; read_json refuses on purpose.
                EXPECT_TRUE(reference(text));
                EXPECT_FALSE(read_json(text));
                refused = true;
            }
        }
        // Guards against the filter above skipping one whole side of the limit, which would let
        // the loop pass without testing it.
        EXPECT_TRUE(accepted && refused) << s.open;
    }
    // The limit is inclusive: exactly kJsonMaxDepth arrays are read and one more is refused. In
    // the object cases the inner {} counts as a level, so kJsonMaxDepth - 1 wrappers already reach
    // the limit.
    EXPECT_EQ(json_agreement::nesting(nested(kJsonMaxDepth, "[", "", "]")), kJsonMaxDepth);
    EXPECT_TRUE(read_json(nested(kJsonMaxDepth, "[", "", "]")));
    EXPECT_FALSE(read_json(nested(kJsonMaxDepth + 1, "[", "", "]")));
    EXPECT_TRUE(read_json(nested(kJsonMaxDepth - 1, "{\"a\":", "{}", "}")));
    EXPECT_FALSE(read_json(nested(kJsonMaxDepth, "{\"a\":", "{}", "}")));
}

// A reader that used a stack frame for each bracket could run out of stack here before it
// answered. The first text is never closed, the other two are well formed.
TEST(JsonReader, VeryDeepTextIsRefusedWithoutRecursion) {
    EXPECT_FALSE(read_json(std::string(1'000'000, '[')));
    EXPECT_FALSE(read_json(nested(200'000, "[", "", "]")));
    EXPECT_FALSE(read_json(nested(200'000, "{\"a\":", "1", "}")));
}

// The wide text holds half a million containers but is only 101 deep, the outer array plus 100, so
// kJsonMaxDepth must be at least 101 for it to pass.
TEST(JsonReader, DepthCountsNestingNotContainers) {
    std::string wide = "[";
    for (int i = 0; i < 5000; ++i) wide += nested(100, "[", "1", "]") + ",";
    wide += "{}]";
    expect_accepted(wide);
    // Closing brackets bring the depth back down.
    std::string seesaw = "[";
    // Each round goes down to exactly kJsonMaxDepth, counting the outer array. If closing brackets
    // didn't lower the count, the second round would be refused.
    for (int i = 0; i < 3; ++i) seesaw += nested(kJsonMaxDepth - 1, "[", "", "]") + ",";
    seesaw += "0]";
    expect_accepted(seesaw);
}

TEST(JsonReader, LargeStrings) {
    const std::size_t size = 2 << 20;
    std::string plain(size, 'x');
    // Changes every 97th byte to a letter that depends on its position, so that a lost or shifted
    // block shows up in the comparison.
    for (std::size_t i = 0; i < size; i += 97) plain[i] = static_cast<char>('A' + i % 26);
    std::optional<Json> j = read_json("{\"pad\":\"" + plain + "\"}");
    ASSERT_TRUE(j);
    // operator[] on a non-const object adds a null for a missing key, and get_ref then throws on
    // the wrong type, so a lost member still fails the test.
    EXPECT_EQ((*j)["pad"].get_ref<const std::string&>(), plain);

    std::string base64;
    const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Multiplying the index scatters the letters over the alphabet while every run gets the same
    // text. The data includes '/', which JSON allows unescaped.
    for (std::size_t i = 0; i < size; ++i) base64 += alphabet[(i * 2654435761u >> 7) % 64];
    base64 += "==";
    j = read_json("{\"data\":\"" + base64 + "\"}");
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["data"].get_ref<const std::string&>(), base64);

    // One escape, one multi-byte character, then one bad byte, each near the far end.
    for (const char* near_end : {"\\n", "\xE2\x82\xAC", "\\u00e9"})
        expect_accepted(in_quotes(plain + near_end + "tail"));
    for (const char* near_end : {"\x01", "\xE2\x82", "\\q", "\xFF"})
        expect_refused(in_quotes(plain + near_end + "tail"));
    // The quoted text is size + 2 bytes long, so this drops just the closing quote.
    expect_refused(in_quotes(plain).substr(0, size + 1));
}

// Where a string's bytes live after read_json_in_place: in the text's own buffer or elsewhere.
struct InPlaceCase {
    const char* name;
    std::string text;
    // The length from which a string may take the buffer, passed on to read_json_in_place. With
    // 100,001 here, a string of 100,000 bytes is left to be copied.
    std::size_t take_from;
    std::vector<std::string> path;  // keys, or indices as digits, down to the string
    std::string expected;
    // Whether the string found at path must start at the very address where the input text's data
    // started.
    bool takes_buffer;
};

// Follows path through the const operator[], which never inserts, so each key or index must exist.
// The container decides how a step is read: "100" is an index in an array but would be a key in an
// object.
const Json& at_path(const Json& root, const std::vector<std::string>& path) {
    const Json* v = &root;
    for (const std::string& step : path) v = v->is_array() ? &(*v)[std::stoul(step)] : &(*v)[step];
    return *v;
}

TEST(JsonReader, InPlaceHandsTheBufferToOneLongTopLevelString) {
    // Long enough to live on the heap, so that moving the text can keep its address. Cases that
    // pass kJsonTakeFrom and expect the buffer rely on that constant being no larger than this.
    const std::string big(100'000, 'b');
    // An array left open after 100 short strings and a comma, so that the next element gets index
    // 100. Whoever uses it must add a last element and the closing bracket.
    const std::string many_small = [] {
        std::string t = "[";
        for (int i = 0; i < 100; ++i) t += "\"s" + std::to_string(i) + "\",";
        return t;
    }();
    const std::vector<InPlaceCase> cases = {
        {"the document itself", in_quotes(big), kJsonTakeFrom, {}, big, true},
        {"an object member", "{\"pad\":" + in_quotes(big) + "}", kJsonTakeFrom, {"pad"}, big, true},
        {"after a byte order mark",
         "\xEF\xBB\xBF{\"a\":1,\"pad\":" + in_quotes(big) + "}",
         kJsonTakeFrom,
         {"pad"},
         big,
         true},
        {"after short strings copied out of the front",
         "{\"a\":\"x\\ty\",\"b\":\"\\u00e9\",\"pad\":" + in_quotes(big) + ",\"z\":\"q\"}",
         kJsonTakeFrom,
         {"pad"},
         big,
         true},
        // Later elements move the array's values; the string object itself stays put.
        {"an array element with many after it",
         many_small + in_quotes(big) + ",[1]," + many_small + "0]]",
         kJsonTakeFrom,
         {"100"},
         big,
         true},
        {"escapes decoded in place",
         in_quotes("\\u0000" + big + "\\\"\\n\\ud83d\\ude00\\u20ac\\/"),
         kJsonTakeFrom,
         {},
         "\0"s + big + "\"\n\xF0\x9F\x98\x80\xE2\x82\xAC/",
         true},
        {"only the first long string",
         "[" + in_quotes(big) + "," + in_quotes(big + "2") + "]",
         kJsonTakeFrom,
         {"1"},
         big + "2",
         false},
        {"not one nested deeper",
         "{\"a\":{\"pad\":" + in_quotes(big) + "}}",
         kJsonTakeFrom,
         {"a", "pad"},
         big,
         false},
        {"not a key", "{" + in_quotes(big) + ":\"v\"}", kJsonTakeFrom, {big}, "v", false},
        {"not one below the length",
         "{\"pad\":" + in_quotes(big) + "}",
         big.size() + 1,
         {"pad"},
         big,
         false},
        {"a short text is only read", "{\"pad\":\"abc\"}", 100, {"pad"}, "abc", false},
        // The taken string is replaced by a later value under the same key.
        {"a repeated key replaces it",
         "{\"pad\":" + in_quotes(big) + ",\"pad\":\"x\"}",
         5,
         {"pad"},
         "x",
         false},
        {"a repeated key takes the second",
         "{\"pad\":\"x\",\"pad\":" + in_quotes(big) + "}",
         5,
         {"pad"},
         big,
         true},
    };
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        // Noted before the text is moved away, and later only compared, never read through.
        const char* const buffer = text.data();
        const std::optional<Json> j = read_json_in_place(std::move(text), c.take_from);
        ASSERT_TRUE(j);
        // c.text is still whole because only the copy was handed over, so the plain reader can
        // supply the expected document.
        EXPECT_EQ(difference(*j, *read_json(c.text)), "");
        const Json& v = at_path(*j, c.path);
        ASSERT_TRUE(v.is_string());
        EXPECT_EQ(v.get_ref<const std::string&>(), c.expected);
        // A string owns its memory from the first byte, so a taken one must have its content
        // shifted to the front. In {"pad":"bbb..."} the content begins at offset 8 and has to end
        // up at offset 0.
        EXPECT_EQ(v.get_ref<const std::string&>().data() == buffer, c.takes_buffer);
    }
}

TEST(JsonReader, InPlaceRefusesWhatReadJsonRefuses) {
    const std::string big(100'000, 'b');
    for (const std::string& text : {
             "{\"pad\":" + in_quotes(big) + "}x",
             "{\"pad\":" + in_quotes(big) + ",}",
             "[" + in_quotes(big) + "," + in_quotes("\\q") + "]",
             in_quotes(big + "\x01"),
             "{\"pad\":" + in_quotes(big) + "}" + "\0"s,
             "{\"pad\":\"" + big,
         }) {
        SCOPED_TRACE(printable(text));
        // With a threshold of 1, even the shortest non-empty string qualifies, so the buffer may
        // already be taken when the error turns up, and the result must still be empty. A copy is
        // passed because the call consumes its argument.
        EXPECT_FALSE(read_json_in_place(std::string(text), 1));
        EXPECT_FALSE(read_json_in_place(std::string(text)));
    }
}

TEST(JsonReader, MixedTextReadsAsNlohmann) {
    std::string text = "{\"list\":[";
    for (int i = 0; i < 300; ++i) {
        text += "{\"id\":" + std::to_string(i * 7919 - 1000) + ",\"name\":\"n\xC3\xA4me \\\"" +
                std::to_string(i) +
                "\\\" \xE6\x97\xA5\xE6\x9C\xAC\\u2603\",\"ok\":" + (i % 2 ? "true" : "false") +
                ",\"r\":" + std::to_string(i) + ".25e-3},";
    }
    // The loop leaves a comma at the end, so one more element is needed before the array can
    // close.
    text += "null]}";
    expect_accepted(text);
}

}  // namespace
}  // namespace fw
