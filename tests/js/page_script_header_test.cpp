// The generated header carries the page script's sections byte for byte, joined in the order in
// which they must run, with only the domain filled in.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "page_script.h"

namespace {

// The speech bridge first, so that it is in place whatever the later sections do with the page.
constexpr std::array<std::string_view, 3> SECTIONS = {"speech_bridge", "scope_guard",
                                                      "catalogue_bridge"};

std::string read_section(std::string_view name) {
    std::ifstream in(std::string(PAGE_PARTS_DIR) + "/" + std::string(name) + ".js",
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sections_with_domain() {
    std::string text;
    for (auto name : SECTIONS) {
        const std::string section = read_section(name);
        EXPECT_FALSE(section.empty()) << "cannot read " << PAGE_PARTS_DIR << "/" << name << ".js";
        text += section;
    }
    const std::string placeholder = "@VELUN_PLATFORM_DOMAIN@";
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder))
        text.replace(at, placeholder.size(), PLATFORM_DOMAIN);
    return text;
}

TEST(PageScriptHeader, IsTheSectionsInOrderWithTheDomainFilledIn) {
    const std::string expected = sections_with_domain();
    EXPECT_EQ(std::string(velun::scripts::PAGE_SCRIPT), expected);
    EXPECT_NE(velun::scripts::PAGE_SCRIPT.find(std::string("\"") + PLATFORM_DOMAIN + "\""),
              std::string_view::npos);
}

}  // namespace
