#include "store/secret_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/secret_service.h"

namespace velun::signin {
namespace {

using testing::run_capture;
using testing::RunResult;

const std::string kToken = "refresh-token-0123456789_abcdef";

RunResult secret_tool(std::vector<std::string> args,
                      std::optional<std::string> input = std::nullopt) {
    args.insert(args.begin(), "secret-tool");
    return run_capture(args, input);
}

// What other programs see under (service, account), found by attributes alone.
RunResult lookup_by_attributes() {
    return secret_tool({"lookup", "service", "ir.velun.desktop.signin", "account", "shared"});
}

int items_by_attributes() {
    const RunResult r =
        secret_tool({"search", "--all", "service", "ir.velun.desktop.signin", "account", "shared"});
    int items = 0;
    for (std::size_t pos = 0; (pos = r.out.find("\n[/", pos)) != std::string::npos; ++pos) ++items;
    if (r.out.starts_with("[/")) ++items;
    return items;
}

// Every test starts and ends with no entry.
class SecretStore : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(delete_secret(ids_).has_value()); }
    void TearDown() override { (void)delete_secret(ids_); }

    SecretIds ids_ = secret_ids();
};

TEST_F(SecretStore, IdsComeFromTheReverseDomain) {
    EXPECT_EQ(ids_.service, "ir.velun.desktop.signin");
    EXPECT_EQ(ids_.account, "shared");
}

TEST_F(SecretStore, EmptyStoreHasNoRecordAndDeleteSucceeds) {
    auto loaded = load_shared_record(ids_);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->has_value());
    EXPECT_TRUE(delete_secret(ids_).has_value());
}

TEST_F(SecretStore, StoredRecordIsReadBackHereAndBySecretTool) {
    auto record = make_shared_record("user-1", kToken);
    ASSERT_TRUE(record.has_value());
    const std::string text = shared_record_json(*record);
    ASSERT_TRUE(store_secret(ids_, text).has_value());

    auto loaded = load_shared_record(ids_);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ(**loaded, *record);

    const RunResult other = lookup_by_attributes();
    EXPECT_EQ(other.exit_code, 0);
    EXPECT_EQ(other.out, text);
}

TEST_F(SecretStore, StoringReplacesTheOneEntry) {
    ASSERT_TRUE(
        store_secret(ids_, shared_record_json(*make_shared_record("first", kToken))).has_value());
    ASSERT_TRUE(
        store_secret(ids_, shared_record_json(*make_shared_record("second", kToken))).has_value());
    auto loaded = load_shared_record(ids_);
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ((*loaded)->user_id, "second");
    EXPECT_EQ(items_by_attributes(), 1);
}

// Another program's copy (no schema name, or one of its own) is not replaced by the store
// itself; it must still not outlive the store, or a load could read its retired token.
TEST_F(SecretStore, StoringRemovesCopiesThatOtherProgramsWrote) {
    const std::vector<std::vector<std::string>> extra_attributes = {
        {}, {"xdg:schema", "org.example.Other"}, {"application", "another program"}};
    for (const auto& extra : extra_attributes) {
        std::vector<std::string> args = {"store",   "--label=written elsewhere",
                                         "service", "ir.velun.desktop.signin",
                                         "account", "shared"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(
            secret_tool(args, shared_record_json(*make_shared_record("old", kToken))).exit_code, 0);
        const std::string text = shared_record_json(*make_shared_record("new", kToken));
        ASSERT_TRUE(store_secret(ids_, text).has_value());
        EXPECT_EQ(items_by_attributes(), 1) << extra.size();
        EXPECT_EQ(lookup_by_attributes().out, text);
        auto loaded = load_shared_record(ids_);
        ASSERT_TRUE(loaded.has_value() && loaded->has_value());
        EXPECT_EQ((*loaded)->user_id, "new");
    }
}

TEST_F(SecretStore, DeleteRemovesWhatOtherProgramsSee) {
    ASSERT_TRUE(
        store_secret(ids_, shared_record_json(*make_shared_record("u", kToken))).has_value());
    ASSERT_TRUE(delete_secret(ids_).has_value());
    EXPECT_NE(lookup_by_attributes().exit_code, 0);
    auto loaded = load_shared_record(ids_);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->has_value());
}

TEST_F(SecretStore, EntryWrittenByAnotherProgramIsJudgedByTheReader) {
    struct Case {
        std::string text;
        bool record;
    };
    const Case cases[] = {
        {"[1,\"other-program\",\"" + kToken + "\"]", true},
        {"{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"" + kToken + "\",\"x\":5}", true},
        {"garbage", false},
        // Bytes that are not UTF-8, bare or inside a member: an unusable text, not an error.
        {"\xff\xfe\x80", false},
        {"{\"v\":1,\"user_id\":\"u\xc3\",\"refresh_token\":\"" + kToken + "\"}", false},
        {"{\"v\":2,\"user_id\":\"u\",\"refresh_token\":\"" + kToken + "\"}", false},
    };
    for (const Case& c : cases) {
        const RunResult stored = secret_tool({"store", "--label=written elsewhere", "service",
                                              "ir.velun.desktop.signin", "account", "shared"},
                                             c.text);
        ASSERT_EQ(stored.exit_code, 0);
        auto loaded = load_shared_record(ids_);
        ASSERT_TRUE(loaded.has_value()) << "an unusable text is no record, not an error";
        EXPECT_EQ(loaded->has_value(), c.record) << c.text;
    }
}

TEST_F(SecretStore, StoppedKeyringIsAnErrorForEveryOperation) {
    ASSERT_TRUE(
        store_secret(ids_, shared_record_json(*make_shared_record("kept", kToken))).has_value());
    {
        testing::KeyringStopped stopped;
        EXPECT_FALSE(load_shared_record(ids_).has_value());
        EXPECT_FALSE(store_secret(ids_, "x").has_value());
        EXPECT_FALSE(delete_secret(ids_).has_value());
        EXPECT_FALSE(open_secret_entry(ids_).has_value());
    }
    // Nothing was changed while the keyring was away.
    auto loaded = load_shared_record(ids_);
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ((*loaded)->user_id, "kept");
}

TEST_F(SecretStore, LockedKeyringIsAnErrorForEveryOperationAndKeepsTheRecord) {
    ASSERT_TRUE(
        store_secret(ids_, shared_record_json(*make_shared_record("kept", kToken))).has_value());
    {
        testing::KeyringLocked locked;
        // A record behind a lock is not "no record": taking it for absent would let a
        // sign-out pass while the refresh token stays stored.
        EXPECT_FALSE(load_shared_record(ids_).has_value());
        EXPECT_FALSE(delete_secret(ids_).has_value());
        EXPECT_FALSE(store_secret(ids_, "x").has_value());
    }
    auto loaded = load_shared_record(ids_);
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ((*loaded)->user_id, "kept");
    EXPECT_EQ(items_by_attributes(), 1);
}

TEST_F(SecretStore, LockedKeyringWithoutTheEntryIsStillNoRecord) {
    // Nothing matches, so there is nothing to unlock: an empty store reads as empty.
    testing::KeyringLocked locked;
    auto loaded = load_shared_record(ids_);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(loaded->has_value());
    EXPECT_TRUE(delete_secret(ids_).has_value());
}

}  // namespace
}  // namespace velun::signin
