#include "setup.h"

#include <gtest/gtest.h>

#include "env_guard.h"
#include "page_script.h"

namespace velun::shell {
namespace {

TEST(ChooseBootLanguage, TakesTheFirstTwoBytePrefix) {
    const std::nullopt_t U = std::nullopt;
    struct Case {
        std::optional<std::string> lc_all, lc_messages, lang;
        std::string expected;
    } cases[] = {
        {"C", U, "fa_IR.UTF-8", "fa"},
        {"en_US.UTF-8", U, "fa_IR", "en"},
        {U, U, "FA", "fa"},
        {U, U, " fa_IR", ""},
        {U, U, "fa@latin", "fa"},
        {U, U, "fas", ""},
        {U, U, "\xc3\x89_FR", "\xc3\xa9"},  // É lower-cases to é: two bytes
        {U, U, "\xc4\xb0_TR", ""},          // İ lower-cases to i + U+0307: three bytes
        {U, U, U, ""},
        {U, "de_DE", "fa", "de"},
        {"\xff", U, "fa", "fa"},
        {"", U, "fa", "fa"},
        {U, U, "fa-IR", "fa"},
    };
    for (const auto& c : cases) {
        EnvGuard env;
        env.put("LC_ALL", c.lc_all);
        env.put("LC_MESSAGES", c.lc_messages);
        env.put("LANG", c.lang);
        env.set("LANGUAGE", "ru");  // never read here
        EXPECT_EQ(choose_boot_language(), c.expected) << c.lang.value_or("-");
    }
}

TEST(MainWindowScript, BootGlobalsThenThePageScript) {
    std::string s = main_window_script("https://www.velun.ir/a\"b", "");
    std::string head =
        "window.__VL_PANEL_URL=\"https://www.velun.ir/a\\\"b\";\nwindow.__VL_BOOT_LANG=\"\";\n";
    ASSERT_EQ(s.substr(0, head.size()), head);
    EXPECT_EQ(s.substr(head.size()), scripts::PAGE_SCRIPT);
}

TEST(MainWindowUrl, WebAddressesOpenAsGivenOthersShowTheEmbeddedPage) {
    EXPECT_EQ(main_window_url("https://www.velun.ir/app").url, "https://www.velun.ir/app");
    EXPECT_TRUE(main_window_url("https://www.velun.ir/app").external);
    for (const char* s : {"HTTPS://WWW.VELUN.IR/app", "", "htt", "file:///x"}) {
        auto u = main_window_url(s);
        EXPECT_FALSE(u.external) << s;
        EXPECT_EQ(u.url, "index.html") << s;
    }
}

TEST(MainWindowUrlDeathTest, AnUnparsableHttpAddressIsFatal) {
    EXPECT_DEATH((void)main_window_url("http://[::1"), "invalid start address");
}

TEST(PermissionHost, IsTheParsedHostOfAnHttpStartAddress) {
    EXPECT_EQ(permission_host_of("https://WWW.Velun.IR:8443/x"), "www.velun.ir");
    EXPECT_EQ(permission_host_of("https://b\xc3\xbc\x63her.example/"), "xn--bcher-kva.example");
    EXPECT_EQ(permission_host_of("HTTPS://www.velun.ir/"), std::nullopt);
    EXPECT_EQ(permission_host_of("index.html"), std::nullopt);
}

TEST(PermissionPolicy, AllowsLocationAndMediaOnlyOnTheStartHost) {
    const std::optional<std::string> host = "www.velun.ir";
    struct Case {
        const char* page;
        bool media_or_location;
        std::optional<std::string> host;
        bool allowed;
    } cases[] = {
        {"https://www.velun.ir/app/calendar", true, host, true},
        {"https://www.velun.ir:444/app", true, host, true},
        {"http://www.velun.ir/app", true, host, true},              // only hosts are compared
        {"https://www.velun.ir/app/calendar", false, host, false},  // notifications and the rest
        {"https://sub.www.velun.ir/", true, host, false},
        {"https://evil.example/", true, host, false},
        {"https://www.velun.ir/", true, std::nullopt, false},
        {nullptr, true, host, false},
        {"not a url", true, host, false},
        {"app://localhost/index.html", true, host, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(permission_allowed(c.page, c.media_or_location, c.host), c.allowed)
            << (c.page ? c.page : "null");
    }
}

}  // namespace
}  // namespace velun::shell
