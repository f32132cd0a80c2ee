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
    };
    for (const auto& c : cases) EXPECT_EQ(script_string_literal(c.in), c.out);
}

}  // namespace
}  // namespace velun::core
