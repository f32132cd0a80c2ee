#include "speech.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace velun::speech;

namespace {

// One run of the stand-in spd-say: its arguments and where its output and error went.
struct Call {
    std::vector<std::string> args;
    std::string out;
    std::string err;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Polls until `done` holds; false after a generous deadline. Only for waiting on processes
// that run on their own, never to measure them.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Children of this process that have not been collected yet (zombies included).
std::optional<std::vector<std::string>> own_children() {
    std::vector<std::string> pids;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        const fs::path file = task.path() / "children";
        if (!fs::exists(file)) return std::nullopt;
        std::istringstream in(read_file(file));
        for (std::string pid; in >> pid;) pids.push_back(pid);
    }
    if (ec) return std::nullopt;
    return pids;
}

std::string fd_target(int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

std::optional<fs::path> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A private search path holding the real `which` and, when asked, a stand-in spd-say that
// appends its arguments to a log. The process's PATH is set to that folder alone, so a real
// spd-say on the machine never takes part.
class Speech : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        const auto which = find_on_path("which");
        ASSERT_TRUE(which) << "the tests need `which` on PATH";

        std::string tmpl = (fs::temp_directory_path() / "velun-speech-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        bin_ = dir_ / "bin";
        fs::create_directory(bin_);
        fs::create_symlink(fs::canonical(*which), bin_ / "which");
        ASSERT_EQ(setenv("PATH", bin_.c_str(), 1), 0);
        // Speaking calls of the stand-in finish at once unless a test takes this away.
        write_file(dir_ / "release", "");
    }

    void TearDown() override {
        write_file(dir_ / "release", "");
        // Every child must have been collected: waited ones at once, speakers by the reaper.
        EXPECT_TRUE(eventually([] {
            const auto c = own_children();
            return !c || c->empty();
        })) << "a child process of the test was left uncollected";
        setenv("PATH", saved_path_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Puts the stand-in spd-say on the private search path. Each run appends one record of
    // NUL-terminated fields: the argument count, the arguments, the targets of its output
    // and error. A run that is not "-C" then waits for the release file (bounded) and marks
    // its end, so a test can tell whether the shell waited for it.
    void install_spd_say() {
        const fs::path log = dir_ / "calls";
        const std::string script =
            "#!/bin/sh\n"
            "PATH=/usr/bin:/bin\n"
            "out=$(readlink /proc/$$/fd/1)\n"
            "err=$(readlink /proc/$$/fd/2)\n"
            "printf '%s\\0' \"$#\" \"$@\" \"$out\" \"$err\" >> '" +
            log.string() +
            "'\n"
            "if [ \"$1\" != -C ]; then\n"
            "  i=0\n"
            "  while [ ! -e '" +
            (dir_ / "release").string() +
            "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
            "  printf x >> '" +
            (dir_ / "finished").string() +
            "'\n"
            "fi\n";
        install_program("spd-say", script, fs::perms::owner_all);
    }

    void install_program(const std::string& name, const std::string& text, fs::perms perms) {
        write_file(bin_ / name, text);
        fs::permissions(bin_ / name, perms);
    }

    std::vector<Call> calls() const {
        const std::string raw = read_file(dir_ / "calls");
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t nul; (nul = raw.find('\0', start)) != std::string::npos; start = nul + 1)
            fields.push_back(raw.substr(start, nul - start));
        std::vector<Call> out;
        for (std::size_t i = 0; i < fields.size();) {
            const std::size_t argc = std::stoul(fields.at(i++));
            Call c;
            for (std::size_t k = 0; k < argc; ++k) c.args.push_back(fields.at(i++));
            c.out = fields.at(i++);
            c.err = fields.at(i++);
            out.push_back(std::move(c));
        }
        return out;
    }

    // Waits until the stand-in has recorded `n` runs (speakers record on their own time).
    std::vector<Call> wait_for_calls(std::size_t n) const {
        EXPECT_TRUE(eventually([&] { return calls().size() >= n; }));
        return calls();
    }

    fs::path dir_;
    fs::path bin_;
    std::string saved_path_;
};

using Args = std::vector<std::string>;

// --- Pure helpers -------------------------------------------------------------------------

TEST(SpeechRate, MapsThePagesRateOntoTheOptionScale) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float rate;
        int value;
    } cases[] = {
        {TTS_RATE_DEFAULT, 0},
        {1.0f, 0},
        {0.5f, -50},
        {1.5f, 50},
        {1.125f, 13},  // 12.5: halves go away from zero
        {0.875f, -13},
        {0.125f, -88},
        {0.1f, -90},
        {0.05f, -90},
        {0.0f, -90},
        {-3.0f, -90},
        {-inf, -90},
        {2.0f, 100},
        {3.0f, 100},
        {std::numeric_limits<float>::max(), 100},
        {inf, 100},  // a JSON number beyond the float range arrives as infinity
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tts_rate_value(c.rate), c.value) << "rate " << c.rate;
    }
}

TEST(SpeechText, CutsAfterTheMaximumNumberOfCharacters) {
    std::string persian;
    for (int i = 0; i < 1000; ++i) persian += "\u0628";  // 2 bytes each
    std::string emoji;
    for (int i = 0; i < 401; ++i) emoji += "\U0001F600";  // 4 bytes each
    const struct {
        std::string text;
        std::size_t max;
        std::size_t bytes;
    } cases[] = {
        {"", 400, 0},
        {"short", 400, 5},
        {std::string(400, 'a'), 400, 400},
        {std::string(401, 'a'), 400, 400},
        {persian, 400, 800},
        {emoji, 400, 1600},
        {"a\u00e9\u20ac\U0001F600b", 4, 1 + 2 + 3 + 4},
        // Bytes that do not form a character count one each and are kept.
        {"\xff\xfe\x80xyz", 4, 4},
        {"\xe2\x82z", 2, 2},      // a truncated sequence is two stray bytes
        {"\xed\xa0\x80z", 3, 3},  // an encoded surrogate is not a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tts_cut_text(c.text, c.max), c.text.substr(0, c.bytes))
            << "text of " << c.text.size() << " bytes";
    }
    EXPECT_EQ(tts_cut_text(persian), persian.substr(0, 800));
}

TEST(SpeechText, BlankMeansOnlyUnicodeWhiteSpace) {
    const struct {
        std::string text;
        bool blank;
    } cases[] = {
        {"", true},
        {" \t\n\v\f\r", true},
        {"\u0085\u00a0\u1680\u2000\u2005\u200a", true},
        {"\u2028\u2029\u202f\u205f\u3000", true},
        {"  a  ", false},
        {"\u200b", false},  // zero-width space is not White_Space
        {"\ufeff", false},
        {"\u180e", false},
        {std::string(1, '\0'), false},
        {"\xa0", false},  // a stray byte, not U+00A0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tts_is_blank(c.text), c.blank) << '"' << c.text << '"';
    }
}

TEST(SpeechLanguage, PrefixIsTheTextBeforeTheFirstSeparator) {
    const struct {
        std::string lang;
        std::string prefix;
    } cases[] = {
        {"fa-IR", "fa"}, {"pt_BR", "pt"}, {"EN-us", "EN"}, {"de", "de"}, {"zh-Hant-TW", "zh"},
        {"a_b-c", "a"},  {"", ""},        {"-x", ""},      {"_x-y", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tts_lang_prefix(c.lang), c.prefix) << c.lang;
}

TEST(SpeechArgs, BuildsTheSpeakingCommandLine) {
    const struct {
        std::string text;
        std::optional<std::string> lang;
        float rate;
        Args argv;
    } cases[] = {
        {"hello", std::nullopt, 1.0f, {"spd-say", "-r", "0", "--", "hello"}},
        {"salam", "fa-IR", 0.5f, {"spd-say", "-r", "-50", "-l", "fa", "--", "salam"}},
        {"x", "", 1.5f, {"spd-say", "-r", "50", "-l", "", "--", "x"}},
        {"x", "-IR", 2.0f, {"spd-say", "-r", "100", "-l", "", "--", "x"}},
        // The text is one argument after the marker, whatever it holds, and stays untrimmed.
        {"-C --help", std::nullopt, 1.0f, {"spd-say", "-r", "0", "--", "-C --help"}},
        {" a; $(b) 'c'\n", std::nullopt, 1.0f, {"spd-say", "-r", "0", "--", " a; $(b) 'c'\n"}},
        {std::string("a\0b", 3),
         std::string("f\0a", 3),
         1.0f,
         {"spd-say", "-r", "0", "-l", "f a", "--", "a b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tts_speak_argv(c.text, c.lang, c.rate), c.argv) << c.text;
    }
}

// --- Processes ----------------------------------------------------------------------------

TEST_F(Speech, FindsTheBackendOnlyWhenWhichFindsAnExecutable) {
    EXPECT_EQ(find_speech_backend(), std::nullopt);

    install_program("spd-say", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(find_speech_backend(), std::nullopt) << "not executable";

    install_spd_say();
    EXPECT_EQ(find_speech_backend(), std::optional<std::string>("spd-say"));

    fs::remove(bin_ / "which");
    EXPECT_EQ(find_speech_backend(), std::nullopt) << "which itself is missing";
    EXPECT_TRUE(calls().empty()) << "probing never runs spd-say";
}

TEST_F(Speech, SpeakCancelsThenSpeaksTheTextAsOneArgument) {
    install_spd_say();
    const std::string text = "-r 100 --help; rm -rf \"$HOME\" `id` \u0633\u0644\u0627\u0645\n";
    ASSERT_TRUE(tts_speak(text, "fa-IR", 1.5f).has_value());

    const std::vector<Call> runs = wait_for_calls(2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].args, Args{"-C"});
    EXPECT_EQ(runs[1].args, (Args{"-r", "50", "-l", "fa", "--", text}));
    // The cancel run inherits the shell's streams; the speaker's output is discarded.
    EXPECT_EQ(runs[0].out, fd_target(1));
    EXPECT_EQ(runs[0].err, fd_target(2));
    EXPECT_EQ(runs[1].out, "/dev/null");
    EXPECT_EQ(runs[1].err, "/dev/null");
}

TEST_F(Speech, SpeakAnswersWhileSpeechGoesOnAndStopCancelsAtOnce) {
    install_spd_say();
    fs::remove(dir_ / "release");

    ASSERT_TRUE(tts_speak("a long utterance", std::nullopt, 1.0f).has_value());
    ASSERT_EQ(wait_for_calls(2).size(), 2u);
    EXPECT_FALSE(fs::exists(dir_ / "finished")) << "tts_speak waited for the speaker";

    tts_stop();
    const std::vector<Call> runs = calls();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2].args, Args{"-C"});
    EXPECT_FALSE(fs::exists(dir_ / "finished"));

    // Once the speaker ends, the reaper collects it (TearDown checks no child is left).
    write_file(dir_ / "release", "");
    EXPECT_TRUE(eventually([&] { return fs::exists(dir_ / "finished"); }));
}

TEST_F(Speech, SpeakKeepsTheFirstCharactersOfALongText) {
    install_spd_say();
    std::string text;
    for (int i = 0; i < 1000; ++i) text += i < 400 ? "\u0628" : "\u067e";
    ASSERT_TRUE(tts_speak(text, std::nullopt, 1.0f).has_value());

    const std::vector<Call> runs = wait_for_calls(2);
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_FALSE(runs[1].args.empty());
    EXPECT_EQ(runs[1].args.back(), text.substr(0, 800));  // 400 two-byte letters
}

TEST_F(Speech, BlankTextStartsNothing) {
    install_spd_say();
    for (const std::string& text : {std::string(), std::string(" \n\u00a0\u3000"),
                                    std::string(400, ' ') + "words after the cut"}) {
        EXPECT_TRUE(tts_speak(text, "fa", 1.0f).has_value());
    }
    EXPECT_TRUE(calls().empty()) << "not even the cancel run";
}

TEST_F(Speech, WithoutBackendSpeakFailsAndStopDoesNothing) {
    for (const std::string& text : {std::string("hello"), std::string("   "), std::string()}) {
        const auto r = tts_speak(text, std::nullopt, 1.0f);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "no tts backend");
    }
    tts_stop();
    EXPECT_FALSE(fs::exists(dir_ / "calls"));
}

TEST_F(Speech, StopRunsTheCancelOnly) {
    install_spd_say();
    tts_stop();
    const std::vector<Call> runs = calls();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, Args{"-C"});
}

TEST_F(Speech, SpeakReportsTheSystemErrorWhenTheSpeakerCannotStart) {
    // `which` finds an executable file, but its interpreter does not exist.
    install_program("spd-say", "#!/nonexistent/interpreter\n", fs::perms::owner_all);
    const auto r = tts_speak("hello", std::nullopt, 1.0f);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "No such file or directory");
}

// The only test that calls tts_available(): its cache lives for the whole process.
TEST_F(Speech, AvailabilityIsProbedOncePerProcess) {
    EXPECT_FALSE(tts_available());
    install_spd_say();
    EXPECT_FALSE(tts_available()) << "the first answer holds for the run";

    // Speaking probes afresh and already works.
    ASSERT_TRUE(tts_speak("hello", std::nullopt, 1.0f).has_value());
    const std::vector<Call> runs = wait_for_calls(2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].args.back(), "hello");
}

}  // namespace
