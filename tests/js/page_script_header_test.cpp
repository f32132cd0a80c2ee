// The generated header carries page.js byte for byte, with only the domain filled in.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "page_script.h"

namespace {

std::string source_with_domain() {
    std::ifstream in(PAGE_JS_PATH, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string placeholder = "@VELUN_PLATFORM_DOMAIN@";
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder))
        text.replace(at, placeholder.size(), PLATFORM_DOMAIN);
    return text;
}

TEST(PageScriptHeader, IsThePageScriptWithTheDomainFilledIn) {
    const std::string expected = source_with_domain();
    ASSERT_FALSE(expected.empty()) << "cannot read " << PAGE_JS_PATH;
    EXPECT_EQ(std::string(velun::scripts::PAGE_SCRIPT), expected);
    EXPECT_NE(velun::scripts::PAGE_SCRIPT.find(std::string("\"") + PLATFORM_DOMAIN + "\""),
              std::string_view::npos);
}

}  // namespace
