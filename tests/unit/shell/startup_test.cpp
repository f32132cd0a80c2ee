/*
 * Checks three start-up choices: the address to open from the arguments, the window title from the
 * locale variables, and two WebKit variables that get a value only when absent. The first two run
 * through tables of inputs and expected results. Tests that change the process environment do so
 * through an EnvGuard, since the code under test reads the real variables.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include "env_guard.h"

namespace velun::shell {
namespace {

const std::string DEFAULT(DEFAULT_START_URL);

// Scheme and host match in any letter case, and an accepted address comes back exactly as typed,
// with its port, user part or fragment. Only the first argument counts: after "" or "x", a good
// second one still gives the default.
TEST(ChooseStartUrl, AcceptsOnlyHttpsOnThePlatformHostAsTyped) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{}, DEFAULT},
        {{"https://www.velun.ir/app/calendar?x=1"}, "https://www.velun.ir/app/calendar?x=1"},
        {{"HTTPS://WWW.VELUN.IR/app/calendar"}, "HTTPS://WWW.VELUN.IR/app/calendar"},
        {{"https://www.velun.ir:8443/x"}, "https://www.velun.ir:8443/x"},
        {{"https://user:pw@www.velun.ir/#f"}, "https://user:pw@www.velun.ir/#f"},
        {{"http://www.velun.ir/"}, DEFAULT},
        {{"https://evil.example/"}, DEFAULT},
        {{"https://velun.ir/"}, DEFAULT},
        {{"https://www.velun.ir.evil.example/"}, DEFAULT},
        {{"not a url"}, DEFAULT},
        {{"--velun-signout=1"}, DEFAULT},
        {{"", "https://www.velun.ir/app/x"}, DEFAULT},
        {{"x", "https://www.velun.ir/app/x"}, DEFAULT},
        {{"https://www.velun.ir/a", "https://evil.example/"}, "https://www.velun.ir/a"},
    };
    for (const auto& c : cases) {
        // With no arguments there is no args[0] to print, hence the "(none)" label.
        EXPECT_EQ(choose_start_url(c.args), c.expected) << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

struct TitleCase {
    std::optional<std::string> language, lc_all, lc_messages, lang;
    bool persian;
};

// Empty, blank or non-UTF-8 values fall through to the next variable. LANGUAGE counts only when
// the locale is set and is not C, C.UTF-8 or POSIX; its first non-blank entry then decides, so
// "en:fa" is not Persian but ":fa" is.
TEST(WindowTitleForLocale, FollowsTheLocaleAndTheFirstLanguage) {
    const std::nullopt_t U = std::nullopt;
    TitleCase cases[] = {
        {U, U, U, "fa_IR.UTF-8", true},
        {U, "en_US.UTF-8", U, "fa_IR.UTF-8", false},
        {U, "", U, "fa_IR", true},
        {U, "   ", U, "fa_IR", true},
        {"fa", U, U, "C.UTF-8", false},
        {"fa", U, U, "POSIX", false},
        {"fa", U, U, "C", false},
        {"fa", U, U, "c", true},
        {"fa", U, U, U, false},
        {"en:fa", U, U, "fa_IR.UTF-8", false},
        {":fa", U, U, "en_US.UTF-8", true},
        {" : ", U, U, "fa_IR", true},
        {U, U, "fa_IR", "en_US", true},
        {U, U, U, "\xff\xfe", false},
        {U, "\xff", U, "fa_IR", true},
        {"\xff", U, U, "fa_IR", true},
    };
    for (const auto& c : cases) {
        EnvGuard env;
        env.put("LANGUAGE", c.language);
        env.put("LC_ALL", c.lc_all);
        env.put("LC_MESSAGES", c.lc_messages);
        env.put("LANG", c.lang);
        EXPECT_EQ(window_title_for_locale(), c.persian ? TITLE_PERSIAN : TITLE_DEFAULT)
            << c.language.value_or("-") << " / " << c.lc_all.value_or("-") << " / " << c.lang.value_or("-");
    }
}

TEST(WindowTitleForLocale, PersianTitleIsTheCalendarWordAndTheProductName) {
    // The table above compares with the constant itself, so only this literal notices a changed
    // text.
    EXPECT_EQ(TITLE_PERSIAN, "تقویمِ ولن");
}

TEST(WebKitEnvDefaults, SetsOnlyAbsentVariables) {
    EnvGuard env;
    // An empty value counts as present and must stay empty.
    env.set("WEBKIT_DISABLE_DMABUF_RENDERER", "");
    env.unset("WEBKIT_DISABLE_COMPOSITING_MODE");
    apply_webkit_env_defaults();
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "");
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");

    env.set("WEBKIT_DISABLE_DMABUF_RENDERER", "0");
    env.set("WEBKIT_DISABLE_COMPOSITING_MODE", "\xff");
    apply_webkit_env_defaults();
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "\xff");

    // Swaps the roles: this variable was present in both earlier calls, so its default is seen
    // only here.
    env.unset("WEBKIT_DISABLE_DMABUF_RENDERER");
    apply_webkit_env_defaults();
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
}

}  // namespace
}  // namespace velun::shell
