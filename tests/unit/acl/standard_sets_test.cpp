// The framework's standard command sets against the tables: every granted standard command has
// a handler, except the tray module's, and nothing outside the default sets has one.

#include <gtest/gtest.h>

#include "app_context.h"
#include "detail.h"
#include "standard/modules.h"

namespace fw {
namespace {

// Registration goes through free functions in detail, not through the fixture object, so it is
// done once for the suite and the tests below only look handlers up.
class StandardSets : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { detail::register_standard_sets(); }
};

TEST_F(StandardSets, HandlersExactlyForTheServedDefaultSets) {
    for (const auto& module : standard::MODULES) {
        for (const auto& c : module.commands) {
            const std::string name = standard::command_name(module.name, c.name);
            // A default command of the tray module gives false here, so the check then demands
            // that no handler is found; a non-default command of another module is held to the
            // same.
            const bool served = c.in_default && module.name != "tray";
            EXPECT_EQ(detail::find_builtin(name) != nullptr, served) << name;
        }
    }
}

TEST_F(StandardSets, EveryGrantedStandardCommandIsServedOrATrayCommand) {
    const auto tables = velun::config::build_access_tables();
    size_t tray = 0;
    for (const auto& [name, grants] : tables.allowed) {
        // Standard commands are spelled module.command; a name without a dot must not resolve to a
        // built-in handler.
        if (name.find('.') == std::string::npos) {
            EXPECT_FALSE(detail::find_builtin(name)) << name << " is the shell's own";
            continue;
        }
        if (name.starts_with("tray.")) {
            ++tray;
            EXPECT_FALSE(detail::find_builtin(name)) << name;
        } else {
            EXPECT_TRUE(detail::find_builtin(name)) << name;
        }
    }
    // Pins the exempted group: a tray command added to or dropped from the grants changes the
    // count and fails here.
    EXPECT_EQ(tray, 12u);
}

// The sets this shell does not have answer every command with one text.
TEST_F(StandardSets, ImageAndMenuCommandsAreRefusedWithOneText) {
    struct Case {
        std::string_view module;
        const char* text;
    } cases[] = {{"image", "image commands are not available in this shell"},
                 {"menu", "menu commands are not available in this shell"}};
    for (const auto& c : cases) {
        size_t n = 0;
        for (const auto& module : standard::MODULES) {
            if (module.name != c.module) continue;
            for (const auto& command : module.commands) {
                // Empty until the responder runs. It is checked right after the handler returns,
                // so these handlers must answer before returning, not later.
                std::optional<Answer> got;
                Request r;
                r.command = standard::command_name(module.name, command.name);
                r.payload = Json::object();
                r.responder = Responder([&got](Answer a) { got = std::move(a); });
                const auto* handler = detail::find_builtin(r.command);
                ASSERT_TRUE(handler) << r.command;
                (*handler)(std::move(r));
                ASSERT_TRUE(got);
                EXPECT_FALSE(got->ok);
                EXPECT_EQ(got->value, c.text);
                ++n;
            }
        }
        // Without the count, a module missing from MODULES would skip the inner loop and the test
        // would pass having checked nothing.
        EXPECT_EQ(n, c.module == "image" ? 5u : 22u);
    }
}

}  // namespace
}  // namespace fw
