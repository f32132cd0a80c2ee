// The shell's sign-in module where no display and no platform are needed: the sharing
// switch, the program options, the sign-out check's decisions and the hand-off's outcomes
// that end before any exchange. Against a real private keyring (see the main).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ops/operations.h"
#include "sharing.h"
#include "signin_commands.h"
#include "signin_options.h"
#include "signout_watch.h"
#include "store/secret_store.h"
#include "store/shared_record.h"
#include "store/stamp.h"
#include "support/env_guard.h"
#include "support/process.h"
#include "support/secret_service.h"
#include "support/temp_dir.h"
#include "ticket_handoff.h"

namespace velun::signin {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::string kToken = "stored-refresh-token-0123456789";
// The sign-out check loads this address after a clear, and the hand-off returns it unchanged when
// it falls back to the app's own sign-in.
constexpr std::string_view kStart = "https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18";

// Every test runs with its own sign-in directory and an empty store.
class ShellSignin : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory is named but not created, so a test can tell from its existence whether a
        // call wrote there. Unsetting the switch leaves sharing on.
        env_.set("VELUN_SIGNIN_DIR", dir_.string()).unset("VELUN_SHARED_SIGNIN");
        ASSERT_TRUE(delete_secret(secret_ids()).has_value());
        // This mark belongs to the whole process: a high value left by an earlier test would make
        // a later test's stamp look already seen.
        LAST_SIGNED_OUT_SEEN.store(0);
    }
    void TearDown() override { (void)delete_secret(secret_ids()); }

    static void store_text(const std::string& text) {
        ASSERT_TRUE(store_secret(secret_ids(), text).has_value());
    }
    // The result is dereferenced unchecked, so the user id must meet the record rules; "kept" and
    // "u-1" do, and kToken does with 31 characters.
    static void store_record(const std::string& user) {
        store_text(shared_record_json(*make_shared_record(user, kToken)));
    }
    // False for an unreadable store as well as for a missing or unusable record, so call it while
    // the keyring is available.
    static bool stored() {
        auto loaded = load_shared_record(secret_ids());
        return loaded && loaded->has_value();
    }
    // The text goes in as given, which lets cases use malformed stamps. The directory has to be
    // made first because SetUp leaves it out.
    void write_stamp(const std::string& text) {
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "signed-out-at") << text;
    }
    // The file alone makes the lock count as held, and code that finds it must report "busy" and
    // leave it in place.
    void hold_foreign_lock() {
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "device.lock") << "4242\n";
    }

    // Members are initialised in the order they are declared, and dir_ is built from tmp_, so tmp_
    // must stay ahead of it.
    testing::TempDir tmp_;
    std::filesystem::path dir_ = tmp_ / "signin";
    testing::EnvGuard env_;
};

TEST(SharedSigninEnabled, OnlyZeroTurnsItOff) {
    struct Case {
        const char* value;  // nullptr: unset
        bool on;
    };
    // White space around the value is trimmed, Unicode space included: the bytes E2 80 83 are an
    // em space. That literal is split in two because a hex escape swallows the hex digits after
    // it, so "\x83" followed directly by 0 would be read as one escape.
    const Case cases[] = {
        {nullptr, true},
        {"0", false},
        {" 0\n", false},
        {"\xE2\x80\x83"
         "0",
         false},
        {"00", true},
        {"false", true},
        {"off", true},
        {"", true},
        {"0\xff", true},  // not valid UTF-8: on
    };
    for (const Case& c : cases) {
        testing::EnvGuard env;
        if (c.value) {
            env.set("VELUN_SHARED_SIGNIN", c.value);
        } else {
            env.unset("VELUN_SHARED_SIGNIN");
        }
        EXPECT_EQ(shared_signin_enabled(), c.on) << (c.value ? c.value : "(unset)");
    }
}

TEST(RunSigninJob, EveryJobIsAnsweredOnceAndOneWithoutAResultIsWorker) {
    using Job = std::function<JobResult()>;
    struct Case {
        const char* name;
        Job job;
        JobResult expected;
    };
    // Three different failures must end in the same word: a standard exception, a thrown int that
    // only a catch-all handler stops, and an empty std::function, which throws when called.
    const Case cases[] = {
        {"true", [] { return JobResult(true); }, true},
        {"false", [] { return JobResult(false); }, false},
        {"code word", [] { return JobResult(std::unexpected("busy")); }, std::unexpected("busy")},
        {"throws", []() -> JobResult { throw std::runtime_error("x"); }, std::unexpected("worker")},
        {"throws anything", []() -> JobResult { throw 5; }, std::unexpected("worker")},
        {"no job", Job(), std::unexpected("worker")},
    };
    for (const Case& c : cases) {
        // Counter and promise are shared with the callback, so they stay alive if an answer
        // arrives on another thread after this round of the loop has ended.
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto first = std::make_shared<std::promise<JobResult>>();
        auto answer = first->get_future();
        CaptureStderr();  // the pool's note on a job that threw
        run_signin_job(c.job, [calls, first](const JobResult& r) {
            // Only the first answer fills the promise, since a second set_value would throw.
            // Further answers are just counted, and the count is checked below.
            if (calls->fetch_add(1) == 0) first->set_value(r);
        });
        // The limit turns a job that is never answered into a failure instead of a hang; get()
        // below would block without end.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        EXPECT_EQ(answer.get(), c.expected) << c.name;
        // Gives a wrongly repeated answer time to arrive before the count is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        GetCapturedStderr();
        EXPECT_EQ(calls->load(), 1) << c.name;
    }
}

TEST(ForgetSharedSigninAsync, SharingOffIsFalseAtOnceAndTouchesNothing) {
    testing::TempDir tmp;
    testing::EnvGuard env;
    env.set("VELUN_SHARED_SIGNIN", "0").set("VELUN_SIGNIN_DIR", (tmp / "signin").string());
    std::optional<JobResult> got;
    // Capturing a local by reference works because the answer is due before the call returns,
    // which the next line asserts.
    forget_shared_signin_async([&](const JobResult& r) { got = r; });
    ASSERT_TRUE(got.has_value()) << "answered before returning";
    EXPECT_EQ(*got, JobResult(false));
    // A missing directory shows that neither a lock nor a stamp was written.
    EXPECT_FALSE(std::filesystem::exists(tmp / "signin"));
}

TEST(FindSigninOption, WholeCaseSensitiveAnywhereStateWins) {
    using O = std::optional<SigninOption>;
    struct Case {
        std::vector<const char*> args;
        O expected;
    };
    // State wins in either order, so a command line with both options reads the store and does not
    // sign out. An argument must match byte for byte: "=1", a trailing space or a stray byte makes
    // it a different word.
    const Case cases[] = {
        {{"velun-calendar"}, std::nullopt},
        {{"velun-calendar", "--velun-signin-state"}, SigninOption::State},
        {{"velun-calendar", "--velun-signout"}, SigninOption::SignOut},
        {{"velun-calendar", "--velun-signout", "--velun-signin-state"}, SigninOption::State},
        {{"velun-calendar", "--velun-signin-state", "--velun-signout"}, SigninOption::State},
        {{"velun-calendar", "--velun-signout", "--velun-signout"}, SigninOption::SignOut},
        {{"velun-calendar", "https://www.velun.ir/app/x", "--velun-signout"},
         SigninOption::SignOut},
        {{"--velun-signout"}, SigninOption::SignOut},  // the program name counts too
        {{"velun-calendar", "--velun-signout=1"}, std::nullopt},
        {{"velun-calendar", "--VELUN-SIGNOUT"}, std::nullopt},
        {{"velun-calendar", "--velun-signout "}, std::nullopt},
        {{"velun-calendar", "-velun-signin-state"}, std::nullopt},
        {{"velun-calendar", "--velun-signin-state\xff"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_signin_option(c.args), c.expected) << c.args.back();
    }
}

TEST_F(ShellSignin, StateOptionReadsTheStoreWhateverTheSwitch) {
    struct Case {
        const char* stored;  // nullptr: nothing stored
        const char* sharing;
        std::string line;
    };
    // The cases keep pointers into this string, so it has to outlive them.
    const std::string valid = shared_record_json(*make_shared_record("u-1", kToken));
    // The record with version 2 is in the store but does not parse, so the answer is "signed out",
    // just as for an empty store. Sharing set to "0" does not change the answer.
    const Case cases[] = {
        {valid.c_str(), nullptr, "shared sign-in: signed in\n"},
        {valid.c_str(), "0", "shared sign-in: signed in\n"},
        {nullptr, nullptr, "shared sign-in: signed out\n"},
        {"{\"v\":2,\"user_id\":\"u\",\"refresh_token\":\"stored-refresh-token-0123456789\"}",
         nullptr, "shared sign-in: signed out\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(delete_secret(secret_ids()).has_value());
        if (c.stored) store_text(c.stored);
        testing::EnvGuard env;
        if (c.sharing) env.set("VELUN_SHARED_SIGNIN", c.sharing);
        const auto outcome = signin_option_outcome(SigninOption::State);
        EXPECT_FALSE(outcome.to_stderr);
        EXPECT_EQ(outcome.line, c.line);
        EXPECT_EQ(outcome.status, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_)) << "the state query takes no lock";
}

TEST_F(ShellSignin, OptionsWithTheStoreAway) {
    // The two options treat an unavailable store differently. The state query answers "signed out"
    // with status 0, while sign-out must report failure with status 2, because the record is still
    // there.
    for (const auto away : {testing::KeyringAway::Stopped, testing::KeyringAway::Locked}) {
        SCOPED_TRACE(testing::keyring_away_name(away));
        store_record("kept");
        testing::while_keyring_away(away, [&] {
            const auto state = signin_option_outcome(SigninOption::State);
            EXPECT_EQ(state.line, "shared sign-in: signed out\n");
            EXPECT_EQ(state.status, 0);
            CaptureStderr();
            const auto out = signin_option_outcome(SigninOption::SignOut);
            GetCapturedStderr();
            EXPECT_TRUE(out.to_stderr);
            EXPECT_EQ(out.line, "shared sign-in: sign-out failed (no-vault)\n");
            EXPECT_EQ(out.status, 2);
        });
        // Checked once the keyring is back: the failed sign-out removed nothing. The 0 means that
        // no stamp was written either, so other programs are not told of a sign-out that did not
        // happen.
        EXPECT_TRUE(stored());
        EXPECT_EQ(read_signed_out_at(dir_), 0);
    }
}

TEST_F(ShellSignin, SignOutOptionWithoutRecordAndWithAForeignLock) {
    const auto none = signin_option_outcome(SigninOption::SignOut);
    EXPECT_EQ(none.line, "shared sign-in: signed out (no record)\n");
    EXPECT_EQ(none.status, 0);
    // Kept for the end of the test, where the refused sign-out must leave this very stamp in
    // place. A newer one would make other programs clear their cookies although the record is
    // still stored.
    const std::int64_t first = read_signed_out_at(dir_);
    EXPECT_GT(first, 0) << "a stamp all the same";

    store_record("kept");
    hold_foreign_lock();
    const auto busy = signin_option_outcome(SigninOption::SignOut);
    EXPECT_TRUE(busy.to_stderr);
    EXPECT_EQ(busy.line, "shared sign-in: sign-out failed (busy)\n");
    EXPECT_EQ(busy.status, 2);
    EXPECT_TRUE(stored());
    EXPECT_EQ(read_signed_out_at(dir_), first);
}

// The check's decisions, with a target that records what the check asked of the window.
struct Recorder {
    // Holds the calls in the order they were made, so a test can require the clear to come before
    // the load.
    std::vector<std::string> calls;
    bool load_ok = true;
    bool answers = true;
    // The callbacks hold a pointer to this Recorder, so it must outlive the target. Each uses the
    // comma operator to note the call first and then return the configured answer; clearing is set
    // to succeed in every case.
    WatchTarget target() {
        return WatchTarget{
            [this] { return calls.push_back("clear"), true; },
            [this](const std::string& url) { return calls.push_back("load " + url), load_ok; },
            [this] { return calls.push_back("url"), answers; },
        };
    }
};

TEST_F(ShellSignin, SignOutCheckActsOncePerNewerStamp) {
    const std::string log_line =
        "[velun-signin] signed out elsewhere: clearing this app's cookies and showing the "
        "sign-in wall\n";
    struct Case {
        // The mark before the check; seen_after is the mark expected afterwards.
        std::int64_t seen;
        std::string stamp;  // the file's text; empty: no file
        std::string_view start;
        bool load_ok, answers;
        std::vector<std::string> calls;
        bool result;
        std::int64_t seen_after;
    };
    const std::string load = "load " + std::string(kStart);
    // With 100 seen and "101" in the file, the check clears, loads the start address and moves the
    // mark to 101. The mark moves even if the load is refused, so the same stamp does not clear
    // twice. If the start address is no URL, the window is asked for its "url" instead of a load.
    // Without a newer stamp that question is the whole check, and its answer is the result. A
    // missing or malformed file reads as 0, as does a number above the int64 maximum.
    const Case cases[] = {
        {0, "", kStart, true, true, {"url"}, true, 0},
        {100, "100\n", kStart, true, true, {"url"}, true, 100},  // equal: nothing
        {100, "99\n", kStart, true, true, {"url"}, true, 100},   // lower: nothing
        {100, "101\n", kStart, true, true, {"clear", load}, true, 101},
        {100, "101\n", kStart, false, true, {"clear", load}, false, 101},  // load refused
        {0, "5\n", "not a url", true, true, {"clear", "url"}, true, 5},
        {0, "5\n", "not a url", true, false, {"clear", "url"}, false, 5},
        {0, "", kStart, true, false, {"url"}, false, 0},  // window gone
        // Stamp files of any content never trigger a clear unless they hold a newer number.
        {0, "12abc\n", kStart, true, true, {"url"}, true, 0},
        {0,
         "\xff"
         "7",
         kStart,
         true,
         true,
         {"url"},
         true,
         0},
        {0, "9223372036854775808", kStart, true, true, {"url"}, true, 0},
        {-5, "", kStart, true, true, {"clear", load}, true, 0},  // 0 is newer than a negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        // Removes the previous case's stamp; without this, a case with an empty text would still
        // find a file.
        std::filesystem::remove_all(dir_);
        if (!c.stamp.empty()) write_stamp(c.stamp);
        LAST_SIGNED_OUT_SEEN.store(c.seen);
        Recorder rec;
        rec.load_ok = c.load_ok;
        rec.answers = c.answers;
        CaptureStderr();
        const bool result = check_signed_out_elsewhere_on(rec.target(), c.start);
        const std::string log = GetCapturedStderr();
        EXPECT_EQ(rec.calls, c.calls);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(LAST_SIGNED_OUT_SEEN.load(), c.seen_after);
        // front() needs at least one expected call, which each case has. The log line must appear
        // exactly when the cookies are cleared.
        EXPECT_EQ(log, c.calls.front() == "clear" ? log_line : "");
    }
    // A second pass over the same stamp does nothing.
    write_stamp("500\n");
    LAST_SIGNED_OUT_SEEN.store(0);
    Recorder rec;
    CaptureStderr();
    // The first call moves the mark from 0 to 500. For the second call 500 is no longer newer, so
    // it asks for "url" and nothing else.
    EXPECT_TRUE(check_signed_out_elsewhere_on(rec.target(), kStart));
    EXPECT_TRUE(check_signed_out_elsewhere_on(rec.target(), kStart));
    GetCapturedStderr();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"clear", load, "url"}));
}

TEST_F(ShellSignin, HandoffOutcomesThatNeedNoPlatform) {
    struct Case {
        const char* name;
        bool record, foreign_lock;
        std::optional<testing::KeyringAway> away;
        std::string log;
    };
    // Each case stops the hand-off at another point before an exchange: nothing stored, the lock
    // held, or the store out of reach. All of them fall back to the app's own sign-in.
    const Case cases[] = {
        {"no record", false, false, std::nullopt, "start: own sign-in (no-record)"},
        {"busy", true, true, std::nullopt, "start: own sign-in (busy)"},
        {"stopped", true, false, testing::KeyringAway::Stopped, "start: own sign-in (no-vault)"},
        {"locked", true, false, testing::KeyringAway::Locked, "start: own sign-in (no-vault)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the foreign lock of the "busy" case, which would otherwise make the cases
        // after it busy too.
        std::filesystem::remove_all(dir_);
        ASSERT_TRUE(delete_secret(secret_ids()).has_value());
        if (c.record) store_record("kept");
        if (c.foreign_lock) hold_foreign_lock();
        write_stamp("77\n");
        // The hand-off must raise this mark from 0 to the file's 77. Otherwise the next sign-out
        // check would find 77 newer and clear cookies for a sign-out that came before this start.
        LAST_SIGNED_OUT_SEEN.store(0);
        std::string address, log;
        // Capture begins and ends inside the callable, so output from stopping or locking the
        // keyring stays out of the compared log.
        const auto hand_off = [&] {
            CaptureStderr();
            address = start_ticket_handoff(kStart);
            log = GetCapturedStderr();
        };
        if (c.away) {
            testing::while_keyring_away(*c.away, hand_off);
        } else {
            hand_off();
        }
        EXPECT_EQ(address, kStart);
        EXPECT_EQ(log, "[velun-signin] " + c.log + "\n");
        EXPECT_EQ(LAST_SIGNED_OUT_SEEN.load(), 77) << "the stamp is taken before anything else";
        EXPECT_EQ(stored(), c.record) << "the record is untouched";
        EXPECT_EQ(std::filesystem::exists(dir_ / "device.lock"), c.foreign_lock)
            << "the lock is released (a foreign one stays)";
    }
}

TEST_F(ShellSignin, WithSharingOffTheMainWindowOpensTheStartAddress) {
    store_record("kept");
    // Replaces the unset switch from SetUp. The record and stamp are in place, so a hand-off that
    // ran in spite of the switch would leave a trace in the log or the mark.
    env_.set("VELUN_SHARED_SIGNIN", "0");
    write_stamp("77\n");
    CaptureStderr();
    EXPECT_EQ(main_window_address(kStart), kStart);
    EXPECT_EQ(GetCapturedStderr(), "[velun-signin] start: off\n");
    // The file holds 77, yet the mark stays at 0: with sharing off the stamp is not taken as seen.
    EXPECT_EQ(LAST_SIGNED_OUT_SEEN.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "device.lock"));
    EXPECT_TRUE(stored());
}

}  // namespace
}  // namespace velun::signin
