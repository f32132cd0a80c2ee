/*
 * Runs is_persian_locale over a table of tags, comparing each answer with the expected one.
 */
#include "persian_locale.h"

#include <gtest/gtest.h>

namespace velun::signin {
namespace {

TEST(IsPersianLocale, Table) {
    struct Case {
        const char* tag;
        bool persian;
    };
    // Case and outer white space, Unicode kinds included, do not matter. The language part must
    // match whole: "fas" passes, "fars" does not, and white space is no separator, so "fa IR"
    // fails.
    const Case cases[] = {
        {"fa", true},
        {"FA", true},
        {" fa_IR ", true},
        {"fa-IR", true},
        {"fa.UTF-8", true},
        {"fa@latin", true},
        {"fas", true},
        {"PES_ir", true},
        {"prs_AF", true},
        {"per", true},
        {"\xE2\x80\x83"
         "fa\xC2\xA0",
         true},
        {"", false},
        {"   ", false},
        {"_fa", false},
        {"far", false},
        {"fa IR", false},
        {"fr", false},
        {"en_US", false},
        {"f", false},
        {"C", false},
        {"fa\xC2\xA0IR", false},
        {"fars", false},
        {"\xff", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_persian_locale(c.tag), c.persian) << '"' << c.tag << '"';
    }
}

}  // namespace
}  // namespace velun::signin
