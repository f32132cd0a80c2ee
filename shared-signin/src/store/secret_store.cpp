#include "store/secret_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/glib_ptr.h"
#include "settings.h"

namespace velun::signin {
namespace {

// One schema for the life of the process. DONT_MATCH_NAME lets the entry be found by
// (service, account) alone, so other programs and secret-tool find it too.
const SecretSchema* signin_schema() {
    static const std::string name =
        std::string(velun::settings::REVERSE_DOMAIN) + ".desktop.SharedSignin";
    static const SecretSchema schema = {
        name.c_str(),
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

using SecretValuePtr = base::Owner<SecretValue, secret_value_unref>;

SecretError error_of(const base::GErrorPtr& error, const char* fallback) {
    return SecretError{error ? error.get()->message : fallback};
}

base::GHashTablePtr attributes_of(const SecretIds& ids) {
    return base::GHashTablePtr(secret_attributes_build(
        signin_schema(), "service", ids.service.c_str(), "account", ids.account.c_str(), nullptr));
}

using ItemPtr = base::GRef<SecretItem>;

struct ItemListFree {
    void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

std::atomic<detail::BeforeCopyRemoval> g_before_copy_removal{nullptr};

// The object path of the collection that new items go to, or empty when it cannot be read.
std::string default_collection_path(SecretService* service) {
    base::GErrorPtr error;
    const base::GRef<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (!collection) return {};
    const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
    return path ? std::string(path) : std::string();
}

// A fixed order, so that a load and a store agree on which copy counts: items of the default
// collection first (where this library writes, and which outlives the session), then by
// object path. The search itself returns them in no stable order.
void sort_by_preference(std::vector<ItemPtr>& items, const std::string& default_path) {
    const auto in_default = [&](SecretItem* item) {
        const std::string_view path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        return !default_path.empty() && path.size() > default_path.size() &&
               path.starts_with(default_path) && path[default_path.size()] == '/';
    };
    std::ranges::stable_sort(items, [&](const ItemPtr& a, const ItemPtr& b) {
        const bool da = in_default(a.get());
        const bool db = in_default(b.get());
        if (da != db) return da;
        return std::string_view(g_dbus_proxy_get_object_path(G_DBUS_PROXY(a.get()))) <
               std::string_view(g_dbus_proxy_get_object_path(G_DBUS_PROXY(b.get())));
    });
}

// The items under (service, account), unlocked, the one a load reads first: those that were
// unlocked already in preference order, then those unlocked here in preference order. A
// locked match that the store will not unlock (no prompt can be shown, prompting is not
// allowed, the user declined, the unlock failed) is an error of the store, never "no entry":
// the record is still there and must not be taken for absent. With `all` false one unlocked
// item is enough; locked ones are then left alone.
std::expected<std::vector<ItemPtr>, SecretError> find_items(const SecretEntry& entry, bool all) {
    auto attributes = attributes_of(entry.ids());
    if (!attributes) return std::unexpected(SecretError{"bad attributes"});
    base::GErrorPtr error;
    ItemList found(secret_service_search_sync(entry.service(), signin_schema(), attributes.get(),
                                              SECRET_SEARCH_ALL, nullptr, error.out()));
    if (error) return std::unexpected(error_of(error, "search failed"));
    if (!found) return std::vector<ItemPtr>();
    std::vector<ItemPtr> unlocked;
    std::vector<ItemPtr> locked;
    for (GList* l = found.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        (secret_item_get_locked(item) ? locked : unlocked)
            .emplace_back(static_cast<SecretItem*>(g_object_ref(item)));
    }
    const std::string default_path = default_collection_path(entry.service());
    sort_by_preference(unlocked, default_path);
    if (locked.empty() || (!all && !unlocked.empty())) return unlocked;
    if (entry.ids().prompt == UnlockPrompt::Never)
        return std::unexpected(SecretError{"the keyring is locked"});

    GList* to_unlock = nullptr;  // borrows the references held by `locked`
    for (auto it = locked.rbegin(); it != locked.rend(); ++it)
        to_unlock = g_list_prepend(to_unlock, it->get());
    const base::Owner<GList, g_list_free> to_unlock_owner(to_unlock);
    GList* now_unlocked = nullptr;
    const gint count =
        secret_service_unlock_sync(entry.service(), to_unlock, nullptr, &now_unlocked, error.out());
    const ItemList now_unlocked_owner(now_unlocked);
    if (error) return std::unexpected(error_of(error, "unlock failed"));
    if (count < 0 || static_cast<std::size_t>(count) < locked.size())
        return std::unexpected(SecretError{"the keyring is locked"});
    sort_by_preference(locked, default_path);
    for (ItemPtr& item : locked) unlocked.push_back(std::move(item));
    return unlocked;
}

}  // namespace

SecretIds secret_ids() {
    return SecretIds{std::string(velun::settings::REVERSE_DOMAIN) + ".desktop.signin", "shared"};
}

SecretEntry::SecretEntry(SecretIds ids, base::GRef<SecretService> service) noexcept
    : ids_(std::move(ids)), service_(std::move(service)) {}

std::expected<SecretEntry, SecretError> open_secret_entry(const SecretIds& ids) {
    base::GErrorPtr error;
    auto service =
        base::take_ref(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!service) return std::unexpected(error_of(error, "secret service not available"));
    return SecretEntry(ids, std::move(service));
}

std::expected<std::optional<SharedRecord>, SecretError> load_shared_record(const SecretIds& ids) {
    auto entry = open_secret_entry(ids);
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto items = find_items(*entry, /*all=*/false);
    if (!items) return std::unexpected(std::move(items.error()));
    if (items->empty()) return std::optional<SharedRecord>();  // no entry
    SecretItem* item = items->front().get();
    base::GErrorPtr error;
    if (!secret_item_load_secret_sync(item, nullptr, error.out()))
        return std::unexpected(error_of(error, "reading the secret failed"));
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) return std::unexpected(SecretError{"the secret could not be read"});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!bytes) return std::unexpected(SecretError{"the secret could not be read"});
    // The raw bytes, not secret_value_get_text (which gives nothing for non-UTF-8 bytes and
    // would pass for a missing entry): a text that is not a usable record reads as no
    // record, and the reader judges the bytes.
    return parse_shared_record(std::string_view(bytes, length));
}

std::expected<void, SecretError> store_secret(const SecretIds& ids, std::string_view text) {
    auto entry = open_secret_entry(ids);
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto items = find_items(*entry, /*all=*/true);
    if (!items) return std::unexpected(std::move(items.error()));
    SecretValuePtr value(
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    base::GErrorPtr error;
    if (items->empty()) {
        auto attributes = attributes_of(ids);
        if (!attributes) return std::unexpected(SecretError{"bad attributes"});
        const std::string label = "Velun shared sign-in (" + ids.account + ")";
        if (!secret_service_store_sync(entry->service(), signin_schema(), attributes.get(),
                                       SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                       nullptr, error.out())) {
            return std::unexpected(error_of(error, "store failed"));
        }
        return {};
    }
    // Copies under (service, account) may lie in several collections, written by us or by
    // other programs. The first item is the one a load reads. The others go first, while
    // that item still holds the old record: when a removal fails, what loads is that old
    // record (the copies left sort behind it). Only then is the first item's secret
    // replaced, in one call that either happens or not: a failure leaves the old record,
    // a success leaves the new one as the only copy.
    if (const auto hook = g_before_copy_removal.load()) hook();
    for (std::size_t i = 1; i < items->size(); ++i) {
        if (!secret_item_delete_sync((*items)[i].get(), nullptr, error.out()))
            return std::unexpected(error_of(error, "removing another copy failed"));
    }
    if (!secret_item_set_secret_sync(items->front().get(), value.get(), nullptr, error.out()))
        return std::unexpected(error_of(error, "store failed"));
    return {};
}

std::expected<void, SecretError> delete_secret(const SecretIds& ids) {
    auto entry = open_secret_entry(ids);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // Every matching item, locked ones included: secret_service_clear_sync skips locked
    // items and reports that as "nothing matched", which would leave the record in place
    // behind a success.
    auto items = find_items(*entry, /*all=*/true);
    if (!items) return std::unexpected(std::move(items.error()));
    for (const ItemPtr& item : *items) {
        base::GErrorPtr error;
        if (!secret_item_delete_sync(item.get(), nullptr, error.out()))
            return std::unexpected(error_of(error, "delete failed"));
    }
    return {};
}

namespace detail {

void set_before_copy_removal(BeforeCopyRemoval hook) noexcept { g_before_copy_removal.store(hook); }

}  // namespace detail

}  // namespace velun::signin
