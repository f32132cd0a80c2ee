/*
 * Pins where the programs of one user meet and which directories they will use there.
 * shared_signin_dir picks a path from the environment, normally a base directory plus a name that
 * carries a hash of HOME, and creates nothing. open_owned_dir then decides whether a directory is
 * acceptable, and the stamp and lock functions are refused along with it. The environment is read
 * on each call, so a test sets its variables before asking for the path. Cases with a foreign
 * owner need the right to change ownership and are left out where that fails.
 */
#include "store/signin_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "store/device_lock.h"
#include "store/stamp.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace velun::signin {
namespace {

using testing::EnvGuard;
using testing::TempDir;

TEST(HomeHash, ReferenceValues) {
    struct Case {
        const char* home;  // nullptr: HOME unset
        const char* digits;
    };
    // An unset HOME and one that is not UTF-8 give the same digits, because both are hashed as
    // empty input.
    const Case cases[] = {
        {nullptr, "84222325"},
        {"/home/user", "09ba673d"},
        {"/root", "d5b83f0a"},
        {"/home/\xff\xfe", "84222325"},  // not UTF-8: hashed over no bytes
    };
    for (const Case& c : cases) {
        EnvGuard env;
        // The override has to be unset: it replaces the whole path, and no hash would appear in
        // it.
        env.unset("VELUN_SIGNIN_DIR").set("XDG_RUNTIME_DIR", "/run/user/1000");
        if (c.home) {
            env.set("HOME", c.home);
        } else {
            env.unset("HOME");
        }
        EXPECT_EQ(shared_signin_dir(), std::filesystem::path("/run/user/1000") /
                                           (std::string("velun-signin-") + c.digits))
            << (c.home ? c.home : "(unset)");
    }
}

TEST(HomeHash, KeepsLeadingZeros) {
    // The digits are always eight, zero-padded; find an input whose hash is below 0x10000000.
    std::string home;
    // A hash below 0x10000000 has 0 as its first hex digit, the one that printing without padding
    // would lose. About one evenly spread value in sixteen qualifies, so the loop normally ends
    // early; the assertion after it covers a search that found none.
    for (int i = 0; i < 100000; ++i) {
        home = "/home/u" + std::to_string(i);
        if (home_hash_of(home) < 0x10000000u) break;
    }
    ASSERT_LT(home_hash_of(home), 0x10000000u);
    EnvGuard env;
    env.unset("VELUN_SIGNIN_DIR").set("XDG_RUNTIME_DIR", "/r").set("HOME", home);
    const std::string name = shared_signin_dir().filename().string();
    EXPECT_EQ(name.size(), std::string("velun-signin-").size() + 8);
    // "velun-signin-" is 13 characters long, so index 13 is the first digit of the hash.
    EXPECT_EQ(name[13], '0');
}

TEST(SharedSigninDir, ChoosesBaseFromEnvironment) {
    struct Case {
        const char* signin_dir;
        const char* runtime_dir;
        const char* tmpdir;
        std::string expected;
    };
    // The digits belong to the HOME of "/root" set in the loop, as in the reference table above.
    const std::string leaf = "velun-signin-d5b83f0a";
    // The order of choice is the override, then the runtime directory, then TMPDIR, then "/tmp".
    // An empty value falls through to the next choice just like an unset one.
    const Case cases[] = {
        {"/custom/dir", "/run/user/7", "/var/tmp", "/custom/dir"},  // the directory itself
        {"", "/run/user/7", "/var/tmp", "/run/user/7/" + leaf},     // empty counts as unset
        {nullptr, "", "/var/tmp", "/var/tmp/" + leaf},
        {nullptr, nullptr, "/var/tmp", "/var/tmp/" + leaf},
        {nullptr, nullptr, nullptr, "/tmp/" + leaf},
        {nullptr, nullptr, "", "/tmp/" + leaf},  // an empty TMPDIR would mean the working directory
    };
    for (const Case& c : cases) {
        EnvGuard env;
        env.set("HOME", "/root");
        // Keeps unset (nullptr) apart from set but empty, which the environment treats as two
        // different states.
        const auto apply = [&](const char* name, const char* value) {
            if (value) {
                env.set(name, value);
            } else {
                env.unset(name);
            }
        };
        apply("VELUN_SIGNIN_DIR", c.signin_dir);
        apply("XDG_RUNTIME_DIR", c.runtime_dir);
        apply("TMPDIR", c.tmpdir);
        EXPECT_EQ(shared_signin_dir().string(), c.expected);
    }
}

TEST(SharedSigninDir, CreatesNothing) {
    TempDir tmp;
    EnvGuard env;
    env.unset("VELUN_SIGNIN_DIR").set("XDG_RUNTIME_DIR", tmp.path().string());
    const auto dir = shared_signin_dir();
    EXPECT_EQ(dir.parent_path(), tmp.path());
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(OpenOwnedDir, RefusesLinksAndNonDirectories) {
    TempDir tmp;
    const auto real = tmp / "real";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, tmp / "link");
    { std::ofstream(tmp / "file") << "x"; }

    EXPECT_TRUE(open_owned_dir(real).has_value());
    EXPECT_TRUE(open_owned_dir(real.string() + "/").has_value());
    EXPECT_FALSE(open_owned_dir(tmp / "link").has_value());
    // A trailing slash makes the system follow a link in the last position, even when the open
    // asks not to follow links. The slash must therefore not turn a refused link into an accepted
    // directory.
    EXPECT_FALSE(open_owned_dir((tmp / "link").string() + "/").has_value());
    EXPECT_FALSE(open_owned_dir(tmp / "file").has_value());
    EXPECT_FALSE(open_owned_dir(tmp / "missing").has_value());
}

TEST(OpenOwnedDir, RefusesDirectoryOfAnotherUser) {
    TempDir tmp;
    const auto dir = tmp / "foreign";
    std::filesystem::create_directory(dir);
    // Picks an owner that differs from the current user: 65534 when running as root, otherwise
    // root. The group argument of -1 leaves the group as it is.
    const uid_t other = ::geteuid() == 0 ? 65534 : 0;
    if (::chown(dir.c_str(), other, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "cannot give a directory to another user here";
    }
    const auto opened = open_owned_dir(dir);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), EPERM);
}

// Every use of a refused directory (stamp reads by the watch, the lock, the stamp writer)
// fails quietly but for one log line per process naming the directory.
TEST(OpenOwnedDir, RefusalIsLoggedOnceWithTheDirectory) {
    using ::testing::internal::CaptureStderr;
    using ::testing::internal::GetCapturedStderr;
    TempDir tmp;
    std::filesystem::create_directory(tmp / "real");
    std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
    { std::ofstream(tmp / "file") << "x"; }
    std::filesystem::create_directory(tmp / "foreign");
    const uid_t other = ::geteuid() == 0 ? 65534 : 0;
    const bool foreign = ::chown((tmp / "foreign").c_str(), other, static_cast<gid_t>(-1)) == 0;

    struct Case {
        std::filesystem::path dir;
        bool refused;
    };
    // A missing directory is no refusal: reading its stamp logs nothing, the same as for a good
    // one.
    std::vector<Case> cases = {{tmp / "link", true},
                               {tmp / "file", true},
                               {tmp / "real", false},
                               {tmp / "missing", false}};
    if (foreign) cases.push_back({tmp / "foreign", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.string());
        // The note is given once per process, so without this reset only the first refused case
        // could log it.
        detail::reset_dir_refusal_note();
        CaptureStderr();
        // Three reads, then the lock and the stamp writer below, must together produce a single
        // line.
        for (int i = 0; i < 3; ++i) (void)read_signed_out_at(c.dir);
        // Accepted directories are only read. Writing a stamp to "real" here would break the check
        // after the loop.
        if (c.refused) {
            EXPECT_FALSE(acquire_device_lock(c.dir, std::chrono::seconds(0)).has_value());
            write_signed_out_at(c.dir);
        }
        const std::string log = GetCapturedStderr();
        EXPECT_EQ(log, c.refused ? "[velun-signin] sign-in directory refused (a link, not a "
                                   "directory, or not this user's), so sharing cannot work: " +
                                       c.dir.string() + "\n"
                                 : "");
    }
    // The link points to "real", so a stamp written through it would have landed there.
    EXPECT_FALSE(std::filesystem::exists(tmp / "real" / "signed-out-at"));
}

TEST(MakeDirs, CreatesMissingParents) {
    TempDir tmp;
    const auto deep = tmp / "a" / "b" / "c";
    EXPECT_EQ(make_dirs(deep, 0777), 0);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(make_dirs(deep, 0777), 0);  // existing is fine
    { std::ofstream(tmp / "plain") << "x"; }
    // A plain file in the middle of the path must give an error code; it is not replaced by a
    // directory.
    EXPECT_NE(make_dirs(tmp / "plain" / "sub", 0777), 0);
}

}  // namespace
}  // namespace velun::signin
