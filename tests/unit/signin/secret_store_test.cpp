#include "store/secret_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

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

constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";
constexpr const char* kSessionCollection = "/org/freedesktop/secrets/collection/session";

// Writes a copy of the record straight into `collection`, as another program of the user
// could: our schema name and the two attributes, plus `extra` attributes when given.
void plant_copy(const char* collection, const std::string& text,
                const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error ? error->message : "?");
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    const auto put = [&](const std::string& k, const std::string& v) {
        g_hash_table_insert(attributes, g_strdup(k.c_str()), g_strdup(v.c_str()));
    };
    put("xdg:schema", "ir.velun.desktop.SharedSignin");
    put("service", "ir.velun.desktop.signin");
    put("account", "shared");
    for (const auto& [k, v] : extra) put(k, v);
    SecretValue* value =
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
    const gboolean stored = secret_service_store_sync(service, nullptr, attributes, collection,
                                                      "planted copy", value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    ASSERT_TRUE(stored) << (error ? error->message : "?");
}

// Every item under (service, account), in any collection, with its object path.
template <typename Each>
void for_each_item(Each&& each) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_NE(service, nullptr);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>("ir.velun.desktop.signin"));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>("shared"));
    GList* found = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    g_hash_table_unref(attributes);
    EXPECT_EQ(error, nullptr) << error->message;
    g_clear_error(&error);
    for (GList* l = found; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        each(item, std::string(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item))));
    }
    g_list_free_full(found, g_object_unref);
    g_object_unref(service);
}

std::vector<std::string> item_paths() {
    std::vector<std::string> paths;
    for_each_item([&](SecretItem*, const std::string& path) { paths.push_back(path); });
    return paths;
}

std::vector<std::string> item_paths_in(const std::string& collection) {
    std::vector<std::string> in;
    for (const std::string& path : item_paths()) {
        if (path.starts_with(collection + "/")) in.push_back(path);
    }
    return in;
}

// Removes one item by its path behind the store's back, as another program could.
void remove_item(const std::string& path) {
    bool removed = false;
    for_each_item([&](SecretItem* item, const std::string& p) {
        if (p == path) removed = secret_item_delete_sync(item, nullptr, nullptr);
    });
    EXPECT_TRUE(removed) << path;
}

std::optional<std::string> loaded_user() {
    auto loaded = load_shared_record(secret_ids());
    if (!loaded || !loaded->has_value()) return std::nullopt;
    return (*loaded)->user_id;
}

// The same text for the same user each time, so that what loads can be compared whole.
std::string record_of(const std::string& user) {
    return R"({"v":1,"user_id":")" + user + R"(","refresh_token":")" + kToken +
           R"(","updated_at":1})";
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

// Copies in other collections, with exactly our attributes or with more: after a store that
// succeeds, only the new record is left, whichever copy a search returns first.
TEST_F(SecretStore, StoringLeavesTheNewRecordAsTheOnlyCopyInEveryCollection) {
    using Extra = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        bool in_login;  // a copy of ours in the default collection too
        Extra extra;    // attributes of the copy in the session collection beyond ours
    };
    const Case cases[] = {
        {"same attributes, beside ours", true, {}},
        {"same attributes, alone", false, {}},
        {"more attributes, beside ours", true, {{"application", "another program"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(delete_secret(ids_).has_value());
        if (c.in_login) {
            ASSERT_TRUE(store_secret(ids_, record_of("old-login")).has_value());
        }
        plant_copy(kSessionCollection, record_of("old-session"), c.extra);
        ASSERT_EQ(item_paths().size(), c.in_login ? 2u : 1u);

        ASSERT_TRUE(store_secret(ids_, record_of("new")).has_value());
        EXPECT_EQ(item_paths().size(), 1u);
        EXPECT_EQ(loaded_user(), "new");
        EXPECT_EQ(lookup_by_attributes().out, record_of("new"));
    }
}

// The store finds a copy to remove, and another program removes it first: the store's own
// removal fails. It reports so, and what loads is the record that loaded before.
std::string g_copy_to_remove;
void remove_planted_copy_first() { remove_item(g_copy_to_remove); }

TEST_F(SecretStore, StoreWhoseCopyRemovalFailsLeavesTheOldRecordLoading) {
    using Extra = std::vector<std::pair<std::string, std::string>>;
    const Extra cases[] = {{}, {{"application", "another program"}}};
    for (const Extra& extra : cases) {
        SCOPED_TRACE(extra.size());
        ASSERT_TRUE(delete_secret(ids_).has_value());
        ASSERT_TRUE(store_secret(ids_, record_of("old")).has_value());
        plant_copy(kSessionCollection, record_of("old"), extra);
        const auto planted = item_paths_in(kSessionCollection);
        ASSERT_EQ(planted.size(), 1u) << ::testing::PrintToString(item_paths());
        g_copy_to_remove = planted.front();

        detail::set_before_copy_removal(&remove_planted_copy_first);
        const auto stored = store_secret(ids_, record_of("new"));
        detail::set_before_copy_removal(nullptr);

        EXPECT_FALSE(stored.has_value());
        EXPECT_EQ(loaded_user(), "old");
        EXPECT_EQ(lookup_by_attributes().out, record_of("old"));
        EXPECT_EQ(item_paths_in(kLoginCollection).size(), 1u);
    }
}

// A load reads the copy in the default collection, whatever the search order.
TEST_F(SecretStore, LoadPrefersTheDefaultCollectionsCopy) {
    ASSERT_TRUE(store_secret(ids_, record_of("login-copy")).has_value());
    plant_copy(kSessionCollection, record_of("session-copy"));
    ASSERT_EQ(item_paths().size(), 2u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(loaded_user(), "login-copy");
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
