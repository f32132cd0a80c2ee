#include "remote_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "stand_ins.h"

namespace velun::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

constexpr std::string_view REMOTE_URL =
    "https://www.velun.ir/app/remote-desktop?standalone=1&sv=1.0.0.18";

std::string repeat(std::string_view piece, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
}

class RemoteEngine : public testing::StandIns {
  protected:
    // The remote-desktop build's setting with the engine searched in `paths`.
    Setting remote(std::vector<fs::path> paths) const {
        return Setting{REMOTE_URL, std::move(paths), 10s, 10s};
    }
    fs::path engine_path() const { return dir_ / "opt" / std::string(ENGINE_FILE); }
    fs::path engine(const std::string& body) { return script(engine_path(), "engine", body); }
};

TEST_F(RemoteEngine, InfoFromTheEnginesFirstObjectLine) {
    struct Case {
        const char* what;
        std::string body;  // of the stand-in engine's script
        std::string answer;
    } cases[] = {
        {"no output", "exit 0", R"({"id":null,"installed":true})"},
        {"service true keeps the id", R"(echo '{"service":true,"id":"a-17","zone":"ir"}')",
         R"({"id":"a-17","installed":true,"service":true,"zone":"ir"})"},
        {"service as a string", R"(echo '{"service":"true","id":"x"}')",
         R"({"id":null,"installed":true,"service":"true"})"},
        {"service as a number", R"(echo '{"service":1,"id":"x"}')",
         R"({"id":null,"installed":true,"service":1})"},
        {"service false", R"(echo '{"service":false,"id":"x"}')",
         R"({"id":null,"installed":true,"service":false})"},
        {"service true without an id", R"(echo '{"service":true}')",
         R"({"installed":true,"service":true})"},
        {"the engine's own installed is replaced", R"(echo '{"installed":false,"b":2,"a":1}')",
         R"({"a":1,"b":2,"id":null,"installed":true})"},
        {"text lines before the object line",
         R"(printf 'starting\n\n  \n[1,2]\nhello {\n{"service":true,"id":5}\n')",
         R"({"id":5,"installed":true,"service":true})"},
        {"CR LF line ends and white space around the line",
         R"(printf 'log\r\n \t{"service":true,"id":"w"}  \r\n')",
         R"({"id":"w","installed":true,"service":true})"},
        {"a broken object line", R"(printf '{"service":true,"id":\n')",
         R"({"id":null,"installed":true})"},
        {"text after the object", R"(printf '{"service":true,"id":1} more\n')",
         R"({"id":null,"installed":true})"},
        {"only the first object line counts", R"(printf '{broken\n{"service":true,"id":1}\n')",
         R"({"id":null,"installed":true})"},
        {"a failing engine still answers", R"(echo '{"service":true,"id":"z"}'; exit 3)",
         R"({"id":"z","installed":true,"service":true})"},
        {"standard error is dropped", R"(echo '{"id":"e"}' >&2; echo '{"k":"v"}')",
         R"({"id":null,"installed":true,"k":"v"})"},
        {"bad bytes become U+FFFD", R"(printf '{"n":"a\377b"}\n')",
         "{\"id\":null,\"installed\":true,\"n\":\"a\xEF\xBF\xBD"
         "b\"}"},
        {"no line ends at all", R"(printf '{"service":true,"id":[1]}')",
         R"({"id":[1],"installed":true,"service":true})"},
    };
    for (const auto& c : cases) {
        engine(c.body);
        auto info = rd_info(remote({engine_path()}));
        ASSERT_TRUE(info) << c.what << ": " << info.error();
        EXPECT_EQ(fw::to_json_text(*info), c.answer) << c.what;
        EXPECT_EQ(args_of("engine"), std::vector<std::string>{"--velun-info"}) << c.what;
    }
}

TEST_F(RemoteEngine, InfoWithoutAnEngineSaysNotInstalled) {
    fs::create_directories(engine_path());  // a folder of the engine's name is no engine
    auto info = rd_info(remote({dir_ / "missing", engine_path()}));
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(fw::to_json_text(*info), R"({"installed":false})");
}

TEST_F(RemoteEngine, FailedEngineRunsAreRejections) {
    struct Case {
        const char* what;
        std::string body;
        fs::perms perms;
        std::string rejection;
    } cases[] = {
        {"not executable", "exit 0", fs::perms::owner_read | fs::perms::owner_write,
         "Permission denied"},
        {"never ends", "exec sleep 30", fs::perms::owner_all, "timed out"},
        // A daemon that keeps the output open is as good as a hang.
        {"leaves a child holding its output", "sleep 3 &\necho '{}'", fs::perms::owner_all,
         "timed out"},
    };
    for (const auto& c : cases) {
        script(engine_path(), "engine", c.body, c.perms);
        Setting s = remote({engine_path()});
        s.engine_limit = 300ms;
        auto info = rd_info(s);
        ASSERT_FALSE(info) << c.what;
        EXPECT_EQ(info.error(), c.rejection) << c.what;
        auto fresh = rd_new_password(s);
        ASSERT_FALSE(fresh) << c.what;
        EXPECT_EQ(fresh.error(), c.rejection) << c.what;
    }
}

TEST_F(RemoteEngine, CaptureRunsTheEngineWithoutAShellInItsOwnFolder) {
    ASSERT_EQ(setenv("APPDIR", "/inherited", 1), 0);  // replaced, not inherited
    // A plain pair of quotes and a "$(...)" reach the engine as text, never through a shell.
    engine("cat; printf ' \\342\\200\\203 out\\n\\n\\t'; printf 'err\\n' >&2; exit 7");
    auto out = run_engine_capture(engine_path(), "--x \"$(touch /tmp/no)\" 'y'", 10s);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, "out");  // U+2003 and ASCII white space cut, input empty, error dropped
    EXPECT_EQ(args_of("engine"), std::vector<std::string>{"--x \"$(touch /tmp/no)\" 'y'"});
    EXPECT_EQ(appdir_of("engine"), engine_path().parent_path().string());
    EXPECT_EQ(stdin_of("engine"), "/dev/null\n");
}

TEST_F(RemoteEngine, CaptureReadsOutputAndErrorSideBySide) {
    // Far more error than a pipe holds before the output: reading one stream at a time stalls.
    engine("head -c 2000000 /dev/zero >&2; echo '{\"service\":true,\"id\":\"big\"}'");
    auto info = rd_info(remote({engine_path()}));
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ((*info)["id"], "big");
}

TEST_F(RemoteEngine, NewPasswordRunsTheEngineAndDropsItsOutput) {
    engine("echo 'new password: 12345678'; exit 1");
    auto done = rd_new_password(remote({dir_ / "nothing", engine_path()}));
    EXPECT_TRUE(done) << done.error();
    EXPECT_EQ(args_of("engine"), std::vector<std::string>{"--velun-new-password"});
    EXPECT_EQ(appdir_of("engine"), engine_path().parent_path().string());

    auto missing = rd_new_password(remote({dir_ / "nothing"}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "engine not installed");
}

TEST_F(RemoteEngine, TheFirstRegularFileAmongTheCandidatesIsTheEngine) {
    const fs::path a = dir_ / "a" / "velunremotedesktop";
    const fs::path b = dir_ / "b" / "velunremotedesktop";
    const fs::path c = dir_ / "c" / "velunremotedesktop";
    fs::create_directories(a);  // a folder of the engine's name
    fs::create_directories(b.parent_path());
    fs::create_directories(c.parent_path());
    write_file(c, "not even executable");
    fs::create_symlink(dir_ / "gone", b);  // dangling
    EXPECT_EQ(find_engine_binary({a, b, c}), c);
    EXPECT_EQ(find_engine_binary({a, b}), std::nullopt);
    EXPECT_EQ(find_engine_binary({}), std::nullopt);

    fs::remove(b);
    fs::create_symlink(c, b);  // links are followed
    EXPECT_EQ(find_engine_binary({a, b, c}), b);
    write_file(dir_ / "first", "");
    EXPECT_EQ(find_engine_binary({dir_ / "first", b, c}), dir_ / "first");
}

TEST(EngineCandidates, BesideTheExecutableThenOptThenUsrBin) {
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(engine_candidates(),
              (std::vector<fs::path>{exe.parent_path() / "engine" / "velunremotedesktop",
                                     "/opt/velun-remote-desktop/velunremotedesktop",
                                     "/usr/bin/velunremotedesktop"}));
}

// The shipped search: an engine in "engine" beside this test's own executable wins over the
// system-wide places; a folder there of the engine's name is skipped.
TEST(EngineCandidates, TheEngineBesideTheExecutableWins) {
    const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / "engine";
    ASSERT_FALSE(fs::exists(dir)) << dir << " is left from an earlier run";
    const fs::path beside = dir / "velunremotedesktop";
    fs::create_directories(dir);
    write_file(beside, "#!/bin/sh\necho '{\"service\":true,\"id\":\"beside\"}'\n");
    fs::permissions(beside, fs::perms::owner_all);
    EXPECT_EQ(find_engine_binary(engine_candidates()), beside);
    auto info = rd_info(Setting{REMOTE_URL, engine_candidates()});
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ((*info)["id"], "beside");

    fs::remove(beside);
    fs::create_directory(beside);
    const auto found = find_engine_binary(engine_candidates());
    EXPECT_NE(found, beside);
    if (found) {
        EXPECT_TRUE(*found == fs::path(ENGINE_OPT_PATH) || *found == fs::path(ENGINE_USR_PATH))
            << *found;
    }
    fs::remove_all(dir);
}

TEST(Password, Rules) {
    const std::string fa = "\u0633";  // a Persian letter: two bytes
    struct Case {
        std::string password;
        bool ok;
    } cases[] = {
        {"", false},
        {"1234567", false},
        {"12345678", true},
        {repeat(fa, 7), false},
        {repeat(fa, 8), true},            // 8 characters, 16 bytes
        {repeat("\U0001F511", 8), true},  // 8 characters, 32 bytes
        {repeat("a", 128), true},
        {repeat("a", 129), false},
        {repeat(fa, 64), true},  // 128 bytes
        {repeat(fa, 64) + "a", false},
        {"pass\"word", false},
        {"password'", false},
        {"'\"'\"'\"'\"", false},
        {"  with spaces  ", true},
        {"back\\slash\\", true},
        {"$(reboot);`x`", true},
        {std::string("abcd\0efgh", 9), false},  // an argument would end at the NUL
    };
    for (const auto& c : cases) {
        EXPECT_EQ(password_acceptable(c.password), c.ok) << c.password;
        // The rules come before the engine is looked for.
        auto r =
            rd_set_password(Setting{REMOTE_URL, {"/nonexistent/velunremotedesktop"}}, c.password);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.ok ? "engine not installed" : "bad password") << c.password;
    }
}

TEST_F(RemoteEngine, SetPasswordAsksPkexecToRunTheEngine) {
    engine("exit 0");
    program("pkexec", "exit 0");
    const std::string password = "  \u0633\u0644\u0627\u0645 \\ $(id) `x`  ";
    auto done = rd_set_password(remote({dir_ / "none", engine_path()}), password);
    EXPECT_TRUE(done) << done.error();
    EXPECT_EQ(args_of("pkexec"),
              (std::vector<std::string>{engine_path().string(), "--password", password}));
    EXPECT_EQ(args_of("engine"), std::nullopt);  // pkexec runs it, the shell does not

    // A refused or dismissed authorization is no failure of the command.
    program("pkexec", "exit 126");
    EXPECT_TRUE(rd_set_password(remote({engine_path()}), "12345678"));
}

TEST_F(RemoteEngine, SetPasswordRejections) {
    program("pkexec", "exit 0");
    auto bad = rd_set_password(remote({engine_path()}), "short");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "bad password");
    auto none = rd_set_password(remote({engine_path()}), "long enough");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "engine not installed");
    EXPECT_EQ(args_of("pkexec"), std::nullopt);

    engine("exit 0");
    fs::remove(bin_ / "pkexec");
    auto no_pkexec = rd_set_password(remote({engine_path()}), "long enough");
    ASSERT_FALSE(no_pkexec);
    EXPECT_EQ(no_pkexec.error(), "No such file or directory");
}

TEST_F(RemoteEngine, StartAsksSystemctlForTheUserService) {
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"started", "exit 0"},
        {"no such unit",
         "echo 'Failed to start velun-remote-desktop.service: Unit "
         "velun-remote-desktop.service not found.' >&2; exit 5"},
    };
    for (const auto& c : cases) {
        program("systemctl", c.body);
        auto done = rd_start(remote({}));
        EXPECT_TRUE(done) << c.what << ": " << done.error();
        EXPECT_EQ(args_of("systemctl"),
                  (std::vector<std::string>{"--user", "start", "velun-remote-desktop.service"}))
            << c.what;
    }
}

TEST_F(RemoteEngine, StartRejections) {
    auto missing = rd_start(remote({}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");

    program("systemctl", "exec sleep 30");
    Setting s = remote({});
    s.service_limit = 300ms;
    auto hung = rd_start(s);
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), "timed out");
}

// Outside the remote-desktop build nothing is looked for or run, whatever is installed.
TEST_F(RemoteEngine, OtherBuildsRefuseEveryCommand) {
    engine("exit 0");
    program("pkexec");
    program("systemctl");
    for (std::string_view url :
         {std::string_view("https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18"),
          std::string_view("https://www.velun.ir/app/remote"),
          std::string_view("https://www.velun.ir/APP/REMOTE-DESKTOP")}) {
        const Setting s{url, {engine_path()}, 10s, 10s};
        EXPECT_FALSE(is_remote_desktop_build(url)) << url;
        EXPECT_EQ(rd_start(s).error(), NOT_THIS_APP) << url;
        EXPECT_EQ(rd_set_password(s, "12345678").error(), NOT_THIS_APP) << url;
        EXPECT_EQ(rd_set_password(s, "bad").error(), NOT_THIS_APP) << url;
        EXPECT_EQ(rd_new_password(s).error(), NOT_THIS_APP) << url;
        EXPECT_EQ(rd_info(s).error(), NOT_THIS_APP) << url;
    }
    EXPECT_EQ(args_of("engine"), std::nullopt);
    EXPECT_EQ(args_of("pkexec"), std::nullopt);
    EXPECT_EQ(args_of("systemctl"), std::nullopt);
    // The mark may stand anywhere in the address.
    EXPECT_TRUE(is_remote_desktop_build("https://x.example/?to=/app/remote-desktop"));
}

}  // namespace
}  // namespace velun::remote
