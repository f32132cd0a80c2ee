#include "dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app_context.h"
#include "env_guard.h"

namespace velun::shell {
namespace {

struct Captured {
    std::optional<fw::Answer> answer;
};

fw::Request make(std::string name, fw::Payload payload, std::shared_ptr<Captured> out) {
    fw::Request r;
    r.command = std::move(name);
    r.payload = std::move(payload);
    r.responder = fw::Responder([out](fw::Answer a) { out->answer = std::move(a); });
    return r;
}

TEST(CommandDispatcher, MatchesNamesExactly) {
    EnvGuard env;
    env.set("PATH", "/nonexistent");  // no speech backend: the speech commands start nothing
    for (std::string name :
         {"TTS_STOP", "tts_stop ", " tts_stop", "tts_sto", "tts_stopx", "", "quvo_devtools",
          "quvo_private_window", "quvo_set_options", "velun_window_ctl_"}) {
        auto out = std::make_shared<Captured>();
        fw::Request r = make(name, fw::Json::object(), out);
        const fw::Responder bridge_copy = r.responder;  // the bridge answers "not found" through it
        EXPECT_FALSE(command_dispatcher(std::move(r))) << name;
        EXPECT_FALSE(out->answer) << name;
    }
    auto nul = std::make_shared<Captured>();
    EXPECT_FALSE(command_dispatcher(make(std::string("tts_stop\0", 9), fw::Json::object(), nul)));
    auto out = std::make_shared<Captured>();
    EXPECT_TRUE(command_dispatcher(make("tts_stop", fw::Json::object(), out)));
    ASSERT_TRUE(out->answer);
    EXPECT_TRUE(out->answer->ok);
    EXPECT_TRUE(out->answer->value.is_null());
}

TEST(CommandDispatcher, ArgumentsAreTakenBeforeAnythingRuns) {
    EnvGuard env;
    env.set("PATH", "/nonexistent");
    struct Case {
        const char* name;
        fw::Payload payload;
        std::string rejection;
    } cases[] = {
        {"tts_speak", fw::Json::object(),
         "invalid args `text` for command `tts_speak`: command tts_speak missing required key "
         "text"},
        {"tts_speak", fw::Json{{"text", nullptr}},
         "invalid args `text` for command `tts_speak`: invalid type: null, expected a string"},
        {"tts_speak", fw::Json{{"text", "hi"}, {"rate", "fast"}},
         "invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", expected "
         "f32"},
        {"tts_speak", fw::Json{{"text", "hi"}, {"lang", 5}},
         "invalid args `lang` for command `tts_speak`: invalid type: integer `5`, expected a "
         "string"},
        {"tts_speak", std::vector<std::uint8_t>{1, 2},
         "invalid args `text` for command `tts_speak`: command tts_speak expected a value for key "
         "text but the "
         "IPC call used a bytes payload"},
        // The backend is looked for only once the arguments are all taken.
        {"tts_speak", fw::Json{{"text", "hi"}, {"lang", nullptr}}, "no tts backend"},
        {"velun_open_app_window", fw::Json{{"url", "nope"}}, "bad address"},
        {"velun_open_app_window", fw::Json{{"url", "https://evil.example/"}},
         "foreign host refused"},
        {"velun_open_app_window", fw::Json::array(),
         "invalid args `url` for command `velun_open_app_window`: command velun_open_app_window "
         "missing required "
         "key url"},
    };
    for (const auto& c : cases) {
        auto out = std::make_shared<Captured>();
        EXPECT_TRUE(command_dispatcher(make(c.name, c.payload, out))) << c.name;
        ASSERT_TRUE(out->answer) << c.name;
        EXPECT_FALSE(out->answer->ok) << c.name;
        EXPECT_EQ(out->answer->value, c.rejection) << c.name;
    }
}

TEST(CommandDispatcher, StopIgnoresAByteBody) {
    EnvGuard env;
    env.set("PATH", "/nonexistent");
    auto out = std::make_shared<Captured>();
    EXPECT_TRUE(command_dispatcher(make("tts_stop", std::vector<std::uint8_t>{1}, out)));
    ASSERT_TRUE(out->answer);
    EXPECT_TRUE(out->answer->ok);
}

// The access tables grant a plain list of names; the dispatcher answers the features' lists.
// Both must name the same commands, apart from the granted names that nothing answers.
TEST(CommandDispatcher, AnswersExactlyTheGrantedOwnCommands) {
    const std::set<std::string_view> granted_without_handler = {
        "quvo_private_window", "quvo_set_options", "quvo_devtools"};
    // Commands of features still to come; each leaves this list when its feature joins.
    const std::set<std::string_view> not_yet_built = {};
    std::set<std::string_view> expected;
    for (std::string_view name : velun::config::own_commands()) {
        if (!granted_without_handler.contains(name) && !not_yet_built.contains(name))
            expected.insert(name);
    }
    std::set<std::string_view> dispatched;
    for (const auto& c : all_commands()) dispatched.insert(c.name);
    EXPECT_EQ(dispatched, expected);
    EXPECT_EQ(all_commands().size(), dispatched.size());
}

}  // namespace
}  // namespace velun::shell
