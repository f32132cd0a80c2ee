// Sign-in operations end to end: real keyring, real lock, test platform over TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ops/operations.h"
#include "store/device_lock.h"
#include "store/stamp.h"
#include "support/platform_control.h"
#include "support/process.h"
#include "support/secret_service.h"
#include "support/temp_dir.h"

namespace velun::signin {
namespace {

using nlohmann::json;
using testing::PlatformControl;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Tests tell which record survived by this value and kNewToken differing. It must be a token that
// make_shared_record accepts, because store_record dereferences that result unchecked.
const std::string kStoredToken = "stored-refresh-token-0123456789";
const std::string kNewToken = "new-refresh-token-abcdefghijklmn";
// Long enough to count as a ticket: the five-byte one in the "ticket short" case is answered with
// bad-reply.
const std::string kTicket = "one-time-ticket-0123456789";
const std::string kAccess = "page-access-token-secret";

// Builds a client-session reply with the refresh token at the top level beside the user object,
// not inside it. The access token literal is repeated in expect_no_secret, so change the two
// together.
std::string session_body(const std::string& user, const std::string& refresh) {
    return json{
        {"user", {{"id", user}}}, {"token", "session-access-secret"}, {"refreshToken", refresh}}
        .dump();
}

// Each test starts with an empty keyring entry, a platform without routes or recorded requests,
// and a directory of its own. The keyring is real and the entry is the same for all tests here, so
// two of them must not run at once.
class Operations : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_.reset();
        ASSERT_TRUE(delete_secret(secret_ids()).has_value());
    }
    // A failure is ignored here because SetUp deletes again and asserts that it worked.
    void TearDown() override { (void)delete_secret(secret_ids()); }

    // Writes straight to the keyring, taking no lock and raising no stamp. A failed ASSERT returns
    // from this helper only; the calling test goes on.
    static void store_record(const std::string& user) {
        ASSERT_TRUE(store_secret(secret_ids(),
                                 shared_record_json(*make_shared_record(user, kStoredToken))));
    }
    // Folds a failed load and an absent record into nullopt, so a test that must tell them apart
    // has to look at the operation's own result.
    static std::optional<SharedRecord> stored() {
        auto loaded = load_shared_record(secret_ids());
        return loaded ? *loaded : std::nullopt;
    }
    // Answers all three routes with success, so a test that still fails does so for the one thing
    // it changed.
    void good_platform() {
        platform_.answer("/api/sso/ticket", 200, json{{"ticket", kTicket}}.dump());
        platform_.answer("/api/sso/client-session", 200, session_body("new-user", kNewToken));
        platform_.answer("/api/auth/logout", 200, "{}");
    }
    // Nothing secret of this run may appear in a log line.
    static void expect_no_secret(const std::string& log) {
        for (const std::string& secret :
             {kStoredToken, kNewToken, kTicket, kAccess, std::string("session-access-secret")}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        }
    }

    PlatformControl platform_;
    testing::TempDir tmp_;
    // Built from tmp_, which therefore has to be declared first. The directory itself is not
    // created here: the operations start without it.
    std::filesystem::path dir_ = tmp_ / "signin";
};

TEST_F(Operations, MintStoresTheRedeemedSession) {
    good_platform();
    store_record("old-user");
    CaptureStderr();
    // The padding shows that white space around a usable token neither fails the mint nor gets cut
    // off.
    auto result = mint_shared_record_blocking(dir_, "  " + kAccess + " ");
    const std::string log = GetCapturedStderr();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(*result);
    // Comparing the whole log, not a part of it, also proves that no token or ticket was printed.
    EXPECT_EQ(log, "[velun-signin] mint: shared record written\n");

    const auto record = stored();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->user_id, "new-user");
    EXPECT_EQ(record->refresh_token, kNewToken);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "device.lock"));

    const json ticket = platform_.requests_to("/api/sso/ticket");
    ASSERT_EQ(ticket.size(), 1u);
    // Three spaces follow Bearer: one belongs to the header, two come from the padded argument.
    EXPECT_EQ(ticket[0]["headers"]["authorization"], "Bearer   " + kAccess + " ")
        << "sent untrimmed";
    const json redeem = platform_.requests_to("/api/sso/client-session");
    ASSERT_EQ(redeem.size(), 1u);
    EXPECT_EQ(redeem[0]["body"], (json{{"ticket", kTicket}}.dump()));
    // The redeem needs the ticket from the first reply, so it may start only once that exchange
    // has ended.
    EXPECT_GE(redeem[0]["t_start"].get<double>(), ticket[0]["t_end"].get<double>());
}

// Each row spoils one exchange and leaves the other good, so the code can only come from the
// spoiled one. Whatever the failure, the old record must stay and the lock must go.
TEST_F(Operations, MintFailuresLeaveTheStoredRecord) {
    struct Case {
        const char* what;
        json ticket;   // route fields for the ticket answer
        json session;  // route fields for the client-session answer
        std::string code;
    };
    const json good_ticket{{"status", 200}, {"body", json{{"ticket", kTicket}}.dump()}};
    const json good_session{{"status", 200}, {"body", session_body("new-user", kNewToken)}};
    // Status 401 or 403 gives refused, 500 or a dropped connection gives unavailable, and a 200
    // with an unusable body gives bad-reply. The last two rows are complete replies whose values
    // cannot form a record: a 15-byte refresh token, and a user id with a dot. Those surface as
    // no-vault.
    const Case cases[] = {
        {"ticket 401", {{"status", 401}, {"body", "{}"}}, good_session, "refused"},
        {"ticket 403", {{"status", 403}, {"body", "{}"}}, good_session, "refused"},
        {"ticket 500", {{"status", 500}, {"body", "{}"}}, good_session, "unavailable"},
        {"ticket dropped", {{"drop", true}}, good_session, "unavailable"},
        {"ticket garbage", {{"status", 200}, {"body", "garbage"}}, good_session, "bad-reply"},
        {"ticket short",
         {{"status", 200}, {"body", R"({"ticket":"short"})"}},
         good_session,
         "bad-reply"},
        {"redeem 401", good_ticket, {{"status", 401}, {"body", "{}"}}, "refused"},
        {"redeem lacks refreshToken",
         good_ticket,
         {{"status", 200}, {"body", R"({"user":{"id":"u"},"token":"t"})"}},
         "bad-reply"},
        {"refresh token of 15 bytes",
         good_ticket,
         {{"status", 200}, {"body", session_body("new-user", std::string(15, 'r'))}},
         "no-vault"},
        {"user id with a dot",
         good_ticket,
         {{"status", 200}, {"body", session_body("new.user", kNewToken)}},
         "no-vault"},
    };
    // Stored once, before the loop: the same record has to survive all the cases in turn.
    store_record("old-user");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_.reset();
        json t{{"method", "POST"}, {"path", "/api/sso/ticket"}};
        // Adds the row's fields to method and path. For "ticket dropped" the route becomes method,
        // path and drop, with no status or body.
        t.update(c.ticket, true);
        json s{{"method", "POST"}, {"path", "/api/sso/client-session"}};
        s.update(c.session, true);
        platform_.route(t);
        platform_.route(s);
        CaptureStderr();
        auto result = mint_shared_record_blocking(dir_, kAccess);
        const std::string log = GetCapturedStderr();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.code);
        EXPECT_EQ(log, "[velun-signin] mint: " + c.code + "\n");
        EXPECT_EQ(stored()->user_id, "old-user");
        EXPECT_FALSE(std::filesystem::exists(dir_ / "device.lock")) << "released on every way out";
    }
}

TEST_F(Operations, MintThatTimesOutIsUnavailable) {
    // The reply itself is good; only the 15 s delay makes the mint fail, so this covers the
    // client's time-out and not a bad answer.
    platform_.route({{"method", "POST"},
                     {"path", "/api/sso/ticket"},
                     {"status", 200},
                     {"body", json{{"ticket", kTicket}}.dump()},
                     {"delay_ms", 15000}});
    CaptureStderr();
    auto result = mint_shared_record_blocking(dir_, kAccess);
    EXPECT_EQ(GetCapturedStderr(), "[velun-signin] mint: unavailable\n");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "unavailable");
    // Without a ticket there is nothing to redeem, so the second exchange must not be tried.
    EXPECT_TRUE(platform_.requests_to("/api/sso/client-session").empty());
}

// Every exchange answers after 9.5 s, each within the client's own time-outs. A mint holds
// the lock across two of them and would still hold it when other programs take it for
// stale (20 s); the exchanges inside the lock share one budget, so the second is cut off as
// unavailable and the lock is gone well before. An adopt's one exchange fits.
TEST_F(Operations, ExchangesUnderTheLockEndBeforeItCouldBeTakenForStale) {
    // Headers after 7 s, then the body in two pieces 2.5 s apart: whole after 9.5 s.
    const auto slow_platform = [&] {
        // Blanks after a JSON value are legal, so the padding makes the body large without
        // changing what it parses to.
        const std::string padding(70000, ' ');
        for (const auto& [path, body] :
             {std::pair{"/api/sso/ticket", json{{"ticket", kTicket}}.dump()},
              std::pair{"/api/sso/client-session", session_body("new-user", kNewToken)}}) {
            platform_.route({{"method", "POST"},
                             {"path", path},
                             {"status", 200},
                             {"body", body + padding},
                             {"delay_ms", 7000},
                             {"trickle_ms", 2500}});
        }
    };
    struct Case {
        const char* what;
        std::function<std::expected<bool, std::string>()> job;
        std::optional<std::string> code;  // none: success
        std::string user_after;
    };
    // Two full exchanges would keep a mint under the lock for 2 x 9.5 = 19 s before any other
    // work, so it has to be cut short. The adopt needs 9.5 s once and must succeed, which shows
    // that the budget is not too tight for a slow but working platform.
    const Case cases[] = {
        {"mint", [&] { return mint_shared_record_blocking(dir_, kAccess); }, "unavailable",
         "old-user"},
        {"adopt", [&] { return adopt_shared_record_blocking(dir_, kTicket); }, std::nullopt,
         "new-user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_.reset();
        slow_platform();
        store_record("old-user");
        // Watches the lock file as another program would: its age runs from its mtime.
        std::atomic<bool> done{false};
        // Only the watcher writes these two, and the test reads them after join, so they need no
        // lock. The done flag is read while both threads run, hence atomic.
        std::optional<std::filesystem::file_time_type> created;
        std::optional<std::filesystem::file_time_type> gone;
        std::thread watcher([&] {
            const auto lock = dir_ / "device.lock";
            while (!gone) {
                std::error_code ec;
                // One call serves as existence check and age: ec is set when the file is missing,
                // otherwise mtime holds the start of its age.
                const auto mtime = std::filesystem::last_write_time(lock, ec);
                if (!ec && !created) created = mtime;
                // Uses the file clock so that it can be subtracted from the mtime. With a 10 ms
                // poll the release is noticed slightly late, so the measured age errs on the long
                // side.
                if (ec && created) gone = std::filesystem::file_time_type::clock::now();
                // Ends the loop when the job finished without a lock ever being seen; the ASSERT
                // on created and gone then fails instead of the test hanging.
                if (ec && !created && done) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        CaptureStderr();
        auto result = c.job();
        const std::string log = GetCapturedStderr();
        done = true;
        // Joined before any ASSERT below: a failing one returns from the test, and destroying a
        // thread that is still joinable terminates the process.
        watcher.join();

        if (c.code) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.code);
            EXPECT_EQ(log, "[velun-signin] " + std::string(c.what) + ": " + *c.code + "\n");
        } else {
            ASSERT_TRUE(result.has_value()) << result.error();
        }
        EXPECT_EQ(stored()->user_id, c.user_after);
        ASSERT_TRUE(created && gone);
        EXPECT_LT(*gone - *created, STALE_LOCK_AGE) << "released before others may judge it stale";
        // For the mint this shows that the second exchange was begun and then cut off, not
        // skipped.
        EXPECT_EQ(platform_.requests_to("/api/sso/client-session").size(), 1u);
    }
}

// The platform answers well, so no-vault can only stem from the keyring. The guard ends with the
// test body, before TearDown needs the keyring again.
TEST_F(Operations, MintWithTheKeyringStoppedIsNoVault) {
    good_platform();
    testing::KeyringStopped stopped;
    CaptureStderr();
    auto result = mint_shared_record_blocking(dir_, kAccess);
    EXPECT_EQ(GetCapturedStderr(), "[velun-signin] mint: no-vault\n");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "no-vault");
}

// An adopt starts from a ticket it is given, so it makes one exchange where a mint makes two. A
// record of a different user is no obstacle: it is overwritten.
TEST_F(Operations, AdoptReplacesAnotherUsersRecord) {
    good_platform();
    store_record("other-user");
    CaptureStderr();
    auto result = adopt_shared_record_blocking(dir_, " " + kTicket + "\n");
    const std::string log = GetCapturedStderr();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(log, "[velun-signin] adopt: shared record written\n");
    EXPECT_EQ(stored()->user_id, "new-user");
    EXPECT_TRUE(platform_.requests_to("/api/sso/ticket").empty())
        << "adopt sends no ticket request";
    const json redeem = platform_.requests_to("/api/sso/client-session");
    ASSERT_EQ(redeem.size(), 1u);
    EXPECT_EQ(redeem[0]["body"], (json{{"ticket", " " + kTicket + "\n"}}.dump()))
        << "sent untrimmed";
}

TEST_F(Operations, AdoptFailureKeepsTheRecord) {
    platform_.answer("/api/sso/client-session", 403, "{}");
    store_record("other-user");
    CaptureStderr();
    auto result = adopt_shared_record_blocking(dir_, kTicket);
    EXPECT_EQ(GetCapturedStderr(), "[velun-signin] adopt: refused\n");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "refused");
    EXPECT_EQ(stored()->user_id, "other-user");
}

// Forgetting must succeed locally whatever the logout answers, so a 500 and a dropped connection
// expect the same result, log and stamp as a 200.
TEST_F(Operations, ForgetSignsTheStoredTokenOutEverywhere) {
    struct Case {
        const char* what;
        json logout;
    };
    const Case cases[] = {
        {"logout ok", {{"status", 200}, {"body", "{}"}}},
        {"logout 500", {{"status", 500}, {"body", ""}}},
        {"logout dropped", {{"drop", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_.reset();
        json route{{"method", "POST"}, {"path", "/api/auth/logout"}};
        route.update(c.logout, true);
        platform_.route(route);
        store_record("user-1");
        // Taken anew for each case: dir_ and its stamp carry over from the previous one, and an
        // older stamp must not count for this sign-out.
        const std::int64_t before = now_millis();
        CaptureStderr();
        auto result = forget_shared_record_blocking(dir_);
        const std::string log = GetCapturedStderr();
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_TRUE(*result);
        EXPECT_EQ(log, "[velun-signin] forget: record removed\n");
        EXPECT_FALSE(stored().has_value());
        EXPECT_GE(read_signed_out_at(dir_), before);
        const json logout = platform_.requests_to("/api/auth/logout");
        ASSERT_EQ(logout.size(), 1u);
        // Compared as text, so the order of the members and the lack of spaces matter as well as
        // the values.
        EXPECT_EQ(logout[0]["body"],
                  R"({"everywhere":true,"refreshToken":")" + kStoredToken + "\"}");
        expect_no_secret(log);
    }
}

// Calls sign_out_everywhere directly on a context. False means there was no record to remove,
// which is still a success: the stamp is raised, but with no token there is nothing to send.
TEST_F(Operations, SignOutWithoutRecordSendsNothing) {
    auto context = signin_context(dir_);
    auto result = sign_out_everywhere(context);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_TRUE(platform_.requests().empty());
    EXPECT_GT(read_signed_out_at(dir_), 0);
}

// An unreadable record is not an absent one. With no token to send and no removal possible, the
// forget must change nothing: no logout, no stamp, record kept.
TEST_F(Operations, ForgetWithTheKeyringAwaySendsNoLogout) {
    for (const auto away : {testing::KeyringAway::Stopped, testing::KeyringAway::Locked}) {
        SCOPED_TRACE(testing::keyring_away_name(away));
        store_record("user-1");
        testing::while_keyring_away(away, [&] {
            CaptureStderr();
            auto result = forget_shared_record_blocking(dir_);
            EXPECT_EQ(GetCapturedStderr(), "[velun-signin] forget: no-vault\n");
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), "no-vault");
        });
        // Checked after the keyring is back, because stored() would otherwise report the record as
        // missing.
        EXPECT_TRUE(platform_.requests().empty());
        EXPECT_EQ(read_signed_out_at(dir_), 0);
        EXPECT_TRUE(stored().has_value());
    }
}

// Real processes compete here, since the lock has to hold between programs and not just between
// threads.
TEST_F(Operations, MintsOfSeveralProgramsNeverOverlap) {
    // The 100 ms delays give overlapping mints time to show. Four mints in a row wait about 4 x
    // 200 = 800 ms on the platform, well below the 3 s lock_timeout that signin_context sets.
    platform_.route({{"method", "POST"},
                     {"path", "/api/sso/ticket"},
                     {"status", 200},
                     {"body", json{{"ticket", kTicket}}.dump()},
                     {"delay_ms", 100}});
    platform_.route({{"method", "POST"},
                     {"path", "/api/sso/client-session"},
                     {"status", 200},
                     {"body", session_body("new-user", kNewToken)},
                     {"delay_ms", 100}});
    const int programs = 4;
    std::vector<pid_t> pids;
    for (int i = 0; i < programs; ++i) {
        pids.push_back(testing::spawn({testing::self_exe(), "--mint-helper", dir_.string(),
                                       "access-of-program-" + std::to_string(i)}));
    }
    // All helpers are spawned before the first wait, so that they contend for the lock.
    for (pid_t pid : pids) EXPECT_EQ(testing::wait_exit(pid, std::chrono::seconds(60)), 0);

    json requests = platform_.requests();
    ASSERT_EQ(requests.size(), 2u * programs);
    // Ordered by start time, so the check does not depend on the order in which the platform
    // recorded the requests.
    std::sort(requests.begin(), requests.end(), [](const json& a, const json& b) {
        return a["t_start"].get<double>() < b["t_start"].get<double>();
    });
    // Each program's ticket and redeem run back to back, one program after another.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Even places must be tickets and odd ones redeems. If two mints interleaved, place 1
        // could hold a second ticket, or a request could start before the previous one ended.
        EXPECT_EQ(requests[i]["path"], i % 2 == 0 ? "/api/sso/ticket" : "/api/sso/client-session")
            << i;
        if (i > 0) {
            EXPECT_GE(requests[i]["t_start"].get<double>(), requests[i - 1]["t_end"].get<double>())
                << i;
        }
    }
    EXPECT_EQ(stored()->user_id, "new-user");
}

}  // namespace
}  // namespace velun::signin
