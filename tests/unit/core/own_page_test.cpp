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

// A call is the own page's by what it carried when it arrived: window main, a document at an
// https address of the platform host, and that document's own origin.
TEST(IsOwnCall, LabelOriginAndAddressOfTheCall) {
    struct Case {
        const char* label;
        const char* origin;
        const char* address;
        bool own;
    } cases[] = {
        {"main", "https://www.velun.ir", "https://www.velun.ir/app/calendar?standalone=1", true},
        {"main", "https://www.velun.ir", "https://www.velun.ir/landing#x", true},
        {"main", "https://www.velun.ir", "HTTPS://WWW.VELUN.IR/", true},
        {"main", "https://www.velun.ir:8443", "https://www.velun.ir:8443/", true},
        // Another host of the platform that the window has since left for the own page.
        {"main", "https://cdn.velun.ir", "https://www.velun.ir/landing", false},
        {"main", "https://cdn.velun.ir", "https://cdn.velun.ir/app", false},
        {"main", "https://accounts.velun.ir", "https://accounts.velun.ir/", false},
        // Documents that inherit the own origin without being at an own address.
        {"main", "https://www.velun.ir", "blob:https://www.velun.ir/3f1c9d52", false},
        {"main", "https://www.velun.ir", "about:blank", false},
        {"main", "https://www.velun.ir", "about:srcdoc", false},
        {"main", "https://www.velun.ir", "data:text/html,x", false},
        // Opaque, missing or foreign origins at an own address.
        {"main", "null", "https://www.velun.ir/", false},
        {"main", "", "https://www.velun.ir/", false},
        {"main", "https://evil.example", "https://www.velun.ir/", false},
        {"main", "http://www.velun.ir", "https://www.velun.ir/", false},
        {"main", "app://localhost", "app://localhost/index.html", false},
        // Origin and address of one document always agree, port included.
        {"main", "https://www.velun.ir", "https://www.velun.ir:8443/", false},
        {"main", "https://www.velun.ir", "", false},
        {"main", "https://www.velun.ir", "http://www.velun.ir/", false},
        // Only window main.
        {"private-x", "https://www.velun.ir", "https://www.velun.ir/", false},
        {"Main", "https://www.velun.ir", "https://www.velun.ir/", false},
        {"", "https://www.velun.ir", "https://www.velun.ir/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_own_call_at(c.label, c.origin, c.address), c.own)
            << c.label << " " << c.origin << " at " << c.address;
}

}  // namespace
}  // namespace velun::core
