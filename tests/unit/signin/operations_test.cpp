// Sign-in operations whose outcome is settled before any platform exchange.
#include "ops/operations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "store/device_lock.h"
#include "store/stamp.h"
#include "support/secret_service.h"
#include "support/temp_dir.h"

namespace velun::signin {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::string kToken = "stored-refresh-token-0123456789";

// Like its counterpart with the platform, but nothing here sets up routes. Each test begins with
// no stored record and with dir_ not yet created, which lets a test take its absence as proof that
// nothing was written.
class SigninOperations : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(delete_secret(secret_ids()).has_value()); }
    void TearDown() override { (void)delete_secret(secret_ids()); }

    static void store_record(const std::string& user) {
        ASSERT_TRUE(
            store_secret(secret_ids(), shared_record_json(*make_shared_record(user, kToken))));
    }
    static std::optional<SharedRecord> stored() {
        auto loaded = load_shared_record(secret_ids());
        return loaded ? *loaded : std::nullopt;
    }
    // Puts a lock file in place that no running program will release. It is freshly written, so
    // its age does not yet make it stale.
    void hold_foreign_lock() {
        std::filesystem::create_directories(dir_);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // an operation looks at it.
        std::ofstream(dir_ / "device.lock") << "4242\n";
    }

    testing::TempDir tmp_;
    std::filesystem::path dir_ = tmp_ / "signin";
};

// These words appear in both the returned errors and the log lines, so renaming one changes what
// callers compare against. The three network kinds keep their meaning when mapped to a ShareError.
TEST(ShareErrorCode, CodeWords) {
    EXPECT_EQ(share_error_code(ShareError::Busy), "busy");
    EXPECT_EQ(share_error_code(ShareError::Refused), "refused");
    EXPECT_EQ(share_error_code(ShareError::NoVault), "no-vault");
    EXPECT_EQ(share_error_code(ShareError::Unavailable), "unavailable");
    EXPECT_EQ(share_error_code(ShareError::BadReply), "bad-reply");
    EXPECT_EQ(share_error_code(ShareError::BadToken), "bad-token");
    EXPECT_EQ(share_error_code(ShareError::BadTicket), "bad-ticket");
    EXPECT_EQ(share_error_from(NetErrorKind::Refused), ShareError::Refused);
    EXPECT_EQ(share_error_from(NetErrorKind::Unavailable), ShareError::Unavailable);
    EXPECT_EQ(share_error_from(NetErrorKind::BadReply), ShareError::BadReply);
}

// Blank means empty or white space only. The check comes before the lock, so a blank argument
// costs no wait and leaves no directory behind.
TEST_F(SigninOperations, BlankArgumentsFailBeforeTheLock) {
    struct Case {
        bool mint;
        std::string text;
        std::string code;
    };
    const Case cases[] = {
        {true, "", "bad-token"},
        {true, "   ", "bad-token"},
        {true, "\t\n\xE2\x80\x83", "bad-token"},  // Unicode white space counts too
        {false, "", "bad-ticket"},
        {false, " \n", "bad-ticket"},
    };
    // One record for all five cases; none of them may replace it.
    store_record("before");
    for (const Case& c : cases) {
        CaptureStderr();
        auto result = c.mint ? mint_shared_record_blocking(dir_, c.text)
                             : adopt_shared_record_blocking(dir_, c.text);
        const std::string log = GetCapturedStderr();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.code);
        EXPECT_EQ(log,
                  std::string("[velun-signin] ") + (c.mint ? "mint: " : "adopt: ") + c.code + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir_)) << "the lock was not taken";
    }
    EXPECT_EQ(stored()->user_id, "before");
}

// The lock is made once and each of the three jobs waits out its time on it: about 3 x 3 = 9 s in
// all, which must stay below STALE_LOCK_AGE or a later job could take the lock over.
TEST_F(SigninOperations, ForeignLockMakesWritersBusyAndTouchesNothing) {
    store_record("before");
    hold_foreign_lock();
    struct Case {
        const char* job;
        std::string log;
    };
    const Case cases[] = {
        {"mint", "[velun-signin] mint: busy\n"},
        {"adopt", "[velun-signin] adopt: busy\n"},
        {"forget", "[velun-signin] forget: busy\n"},
    };
    for (const Case& c : cases) {
        CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        const std::string job = c.job;
        auto result = job == "mint" ? mint_shared_record_blocking(dir_, "access-token")
                      : job == "adopt"
                          ? adopt_shared_record_blocking(dir_, "ticket-0123456789abcdef")
                          : forget_shared_record_blocking(dir_);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(GetCapturedStderr(), c.log);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "busy");
        // The lower bound proves that the job waited for the lock instead of giving up at once;
        // the upper one catches a wait that does not end.
        EXPECT_GE(elapsed, DEVICE_LOCK_TIMEOUT);
        EXPECT_LT(elapsed, std::chrono::seconds(30));
    }
    EXPECT_EQ(stored()->user_id, "before");
    // The lock belongs to someone else, so giving up must not remove it.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "device.lock"));
    // Zero means never stamped: a forget that could not get the lock must not sign the others out.
    EXPECT_EQ(read_signed_out_at(dir_), 0);
}

// Having no record is a success with the value false. The stamp is raised all the same, and the
// lock is released.
TEST_F(SigninOperations, ForgetWithoutRecordStillRaisesTheStamp) {
    const std::int64_t before = now_millis();
    CaptureStderr();
    auto result = forget_shared_record_blocking(dir_);
    EXPECT_EQ(GetCapturedStderr(), "[velun-signin] forget: no record\n");
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_GE(read_signed_out_at(dir_), before);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "device.lock"));

    // A second sign-out always moves the stamp forward.
    const std::int64_t first = read_signed_out_at(dir_);
    CaptureStderr();
    ASSERT_TRUE(forget_shared_record_blocking(dir_).has_value());
    // The text is not needed, but the capture has to be ended: gtest allows only one capture of
    // stderr at a time.
    GetCapturedStderr();
    // Strictly greater, so the stamp has to advance even when both sign-outs fall in the same
    // millisecond.
    EXPECT_GT(read_signed_out_at(dir_), first);
}

TEST_F(SigninOperations, ForgetWithTheStoreAwayIsNoVaultAndTouchesNothing) {
    for (const auto away : {testing::KeyringAway::Stopped, testing::KeyringAway::Locked}) {
        SCOPED_TRACE(testing::keyring_away_name(away));
        store_record("kept");
        testing::while_keyring_away(away, [&] {
            CaptureStderr();
            auto result = forget_shared_record_blocking(dir_);
            EXPECT_EQ(GetCapturedStderr(), "[velun-signin] forget: no-vault\n");
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), "no-vault");
            EXPECT_EQ(read_signed_out_at(dir_), 0) << "no stamp: the others keep their sign-in";
            EXPECT_FALSE(std::filesystem::exists(dir_ / "device.lock")) << "the lock is released";

            // The same failure without the blocking wrapper: the inner call returns the ShareError
            // value, the wrapper its code word.
            auto ctx = signin_context(dir_);
            auto direct = sign_out_everywhere(ctx);
            ASSERT_FALSE(direct.has_value());
            EXPECT_EQ(direct.error(), ShareError::NoVault);
        });
        // Read only after the keyring is back, since the record cannot be loaded while it is away.
        EXPECT_EQ(stored()->user_id, "kept");
    }
}

// Service and account are what other programs find the entry by, so changing either would cut them
// off from the shared record.
TEST_F(SigninOperations, ContextCarriesTheSharedSettings) {
    auto ctx = signin_context(dir_);
    EXPECT_EQ(ctx.ids.service, "ir.velun.desktop.signin");
    EXPECT_EQ(ctx.ids.account, "shared");
    EXPECT_EQ(ctx.dir, dir_);
    EXPECT_EQ(ctx.lock_timeout, std::chrono::seconds(3));
    EXPECT_TRUE(ctx.http.has_signin_settings());
}

}  // namespace
}  // namespace velun::signin
