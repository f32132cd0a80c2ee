#include "script_literal.h"

#include <gtest/gtest.h>

namespace velun::core {
namespace {

TEST(ScriptStringLiteral, EscapesWhatCouldBreakOrHideInTheLiteral) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"https://www.velun.ir/app", "\"https://www.velun.ir/app\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"it's", "\"it's\""},
        {std::string("a\0b", 3), "\"a\\0b\""},
        {"\t\n\r", "\"\\t\\n\\r\""},
        {"\xc2\xa0", "\"\\u{a0}\""},        // no-break space
        {"e\xcc\x81", "\"e\\u{301}\""},     // combining acute accent
        {"\xc3\xa9", "\"\xc3\xa9\""},       // é stays
        {"\xe2\x80\xa8", "\"\\u{2028}\""},  // line separator
        {"\xe2\x80\x8b", "\"\\u{200b}\""},  // zero width space (Cf)
        {"\xe2\x80\x8c", "\"\\u{200c}\""},  // zero width non-joiner (Grapheme_Extend)
        {"\x7f", "\"\\u{7f}\""},
        {"\x1b", "\"\\u{1b}\""},
        {"\xef\xbf\xbf", "\"\\u{ffff}\""},             // unassigned
        {"\xee\x80\x80", "\"\\u{e000}\""},             // private use
        {"\xd8\xaa\xd9\x82", "\"\xd8\xaa\xd9\x82\""},  // Persian letters stay
        {"\xd9\x90", "\"\\u{650}\""},                  // kasra is a mark
        {"</script>", "\"</script>\""},
        {std::string("\0"
                     "7",
                     2),
         "\"\\x007\""},  // not an octal escape
        // Bad UTF-8: one U+FFFD per ill-formed sequence, as every other text is repaired.
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},
        {"\xe2\x82"
         "x",
         "\"\xef\xbf\xbd"
         "x\""},                                       // a cut-off sequence is one
        {"\xf0\x9f\x98", "\"\xef\xbf\xbd\""},          // so is a cut-off four-byte one
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},  // an overlong: each byte
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(script_string_literal(c.in), c.out);
}

}  // namespace
}  // namespace velun::core
