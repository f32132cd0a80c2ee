#include "own_page.h"

#include <gtest/gtest.h>

namespace velun::core {
namespace {

TEST(IsOwnPage, MainWindowOnHttpsOnThePlatformHost) {
    struct Case {
        const char* label;
        std::optional<std::string> url;
        bool own;
    } cases[] = {
        {"main", "https://www.velun.ir/app/calendar?standalone=1", true},
        {"main", "https://www.velun.ir:8443/other#x", true},
        {"main", "HTTPS://WWW.VELUN.IR/", true},
        {"main", "https://u:p@www.velun.ir/", true},
        {"velun-game", "https://www.velun.ir/app/calendar", false},
        {"Main", "https://www.velun.ir/", false},
        {"main", "http://www.velun.ir/", false},
        {"main", "https://evil.example/", false},
        {"main", "https://accounts.velun.ir/", false},
        {"main", "app://localhost/index.html", false},
        {"main", std::nullopt, false},
        {"main", "garbage", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_own_page_at(c.label, c.url), c.own) << c.label << " " << c.url.value_or("-");
}

}  // namespace
}  // namespace velun::core
