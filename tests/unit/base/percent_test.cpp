/*
 * Checks percent decoding by a table: complete two-digit hex escapes become bytes in a single
 * pass, and anything else stays as written.
 */
#include "base/percent.h"

#include <gtest/gtest.h>

namespace base {
namespace {

using namespace std::string_literals;

TEST(PercentDecode, Table) {
    struct Case {
        // std::string rather than const char*, so that the NUL decoded from "%00z" counts in the
        // comparison.
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"tts_speak", "tts_speak"},
        {"%41", "A"},
        {"a%2Fb%2fc", "a/b/c"},
        {"%4a%4A", "JJ"},
        {"%d8%AA", "\xd8\xaa"},
        {"%FF%e2%82", "\xff\xe2\x82"},  // bytes, not text
        {"%00z", "\0z"s},
        {"%2541", "%41"},  // decoded once
        {"%%41", "%A"},
        {"%", "%"},
        {"%4", "%4"},
        {"a%", "a%"},
        {"%41%", "A%"},
        {"%G1%1G%-1% 1", "%G1%1G%-1% 1"},
        {"a+b", "a+b"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace base
