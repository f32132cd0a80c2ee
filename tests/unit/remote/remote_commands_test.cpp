#include "remote_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "remote_engine.h"
#include "stand_ins.h"
#include "start_address.h"

namespace velun::remote {
namespace {

// The shipped commands as this calendar build compiles them: each takes its arguments, then
// refuses before it looks for the engine or starts anything.
class RemoteCommands : public testing::StandIns {
  protected:
    std::optional<fw::Answer> call(core::CommandBody body, const char* name, fw::Payload payload) {
        auto out = std::make_shared<std::optional<fw::Answer>>();
        fw::Request r;
        r.command = name;
        r.payload = std::move(payload);
        r.responder = fw::Responder([out](fw::Answer a) { *out = std::move(a); });
        body(r);
        return *out;
    }
};

TEST_F(RemoteCommands, TheCalendarBuildRefusesAfterTakingTheArguments) {
    ASSERT_FALSE(is_remote_desktop_build(core::DEFAULT_START_URL)) << core::DEFAULT_START_URL;
    program("pkexec");
    program("systemctl");
    program("velunremotedesktop");

    const std::string missing =
        "invalid args `password` for command `velun_rd_set_password`: command "
        "velun_rd_set_password missing required key password";
    struct Case {
        const char* name;
        fw::Payload payload;
        std::string rejection;
    } cases[] = {
        {"velun_rd_start", fw::Json::object(), "not the remote-desktop app"},
        {"velun_rd_start", std::vector<std::uint8_t>{1, 2}, "not the remote-desktop app"},
        {"velun_rd_new_password", fw::Json{{"x", 1}}, "not the remote-desktop app"},
        {"velun_rd_info", fw::Json::object(), "not the remote-desktop app"},
        {"velun_rd_set_password", fw::Json{{"password", "12345678"}}, "not the remote-desktop app"},
        // Any string: the build mark comes before the password rules.
        {"velun_rd_set_password", fw::Json{{"password", "'"}}, "not the remote-desktop app"},
        {"velun_rd_set_password", fw::Json::object(), missing},
        {"velun_rd_set_password", fw::Json{{"password", nullptr}},
         "invalid args `password` for command `velun_rd_set_password`: invalid type: null, "
         "expected a string"},
        {"velun_rd_set_password", fw::Json{{"password", 12345678}},
         "invalid args `password` for command `velun_rd_set_password`: invalid type: integer "
         "`12345678`, expected a string"},
        {"velun_rd_set_password", std::vector<std::uint8_t>{1},
         "invalid args `password` for command `velun_rd_set_password`: command "
         "velun_rd_set_password expected a value for key password but the IPC call used a "
         "bytes payload"},
    };
    for (const auto& c : cases) {
        const core::Command* command = nullptr;
        for (const auto& k : REMOTE_COMMANDS)
            if (k.name == c.name) command = &k;
        ASSERT_NE(command, nullptr) << c.name;
        EXPECT_EQ(command->runs, core::Runs::AsyncWorker) << c.name;
        const auto answer = call(command->body, c.name, c.payload);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_FALSE(answer->ok) << c.name;
        EXPECT_EQ(answer->value, c.rejection) << c.name;
    }
    EXPECT_EQ(args_of("pkexec"), std::nullopt);
    EXPECT_EQ(args_of("systemctl"), std::nullopt);
    EXPECT_EQ(args_of("velunremotedesktop"), std::nullopt);
    EXPECT_EQ(REMOTE_COMMANDS.size(), 4u);
}

}  // namespace
}  // namespace velun::remote
