#include "store/secret_store.h"

#include <libsecret/secret.h>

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

struct SecretValueUnref {
    void operator()(SecretValue* v) const noexcept { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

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

// The items under (service, account), unlocked. A locked match that the store will not
// unlock (no prompt can be shown, the user declined, the unlock failed) is an error of the
// store, never "no entry": the record is still there and must not be taken for absent.
// With `all` false one unlocked item is enough; locked ones are then left alone.
std::expected<std::vector<ItemPtr>, SecretError> find_items(const SecretEntry& entry, bool all) {
    auto attributes = attributes_of(entry.ids());
    if (!attributes) return std::unexpected(SecretError{"bad attributes"});
    base::GErrorPtr error;
    ItemList found(secret_service_search_sync(entry.service(), signin_schema(), attributes.get(),
                                              SECRET_SEARCH_ALL, nullptr, error.out()));
    if (error) return std::unexpected(error_of(error, "search failed"));
    std::vector<ItemPtr> unlocked;
    GList* locked = nullptr;  // borrowed from `found`
    for (GList* l = found.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            locked = g_list_prepend(locked, item);
        } else {
            unlocked.emplace_back(static_cast<SecretItem*>(g_object_ref(item)));
        }
    }
    const std::unique_ptr<GList, decltype(&g_list_free)> locked_owner(locked, &g_list_free);
    if (!locked || (!all && !unlocked.empty())) return unlocked;
    const guint wanted = g_list_length(locked);
    GList* now_unlocked = nullptr;
    const gint count =
        secret_service_unlock_sync(entry.service(), locked, nullptr, &now_unlocked, error.out());
    const ItemList now_unlocked_owner(now_unlocked);
    if (error) return std::unexpected(error_of(error, "unlock failed"));
    if (count < 0 || static_cast<guint>(count) < wanted)
        return std::unexpected(SecretError{"the keyring is locked"});
    for (GList* l = locked; l; l = l->next)
        unlocked.emplace_back(static_cast<SecretItem*>(g_object_ref(l->data)));
    return unlocked;
}

// An item that our store replaces: the two attributes and our schema name, nothing else.
bool is_own_item(SecretItem* item) {
    const base::GHashTablePtr attributes(secret_item_get_attributes(item));
    if (!attributes || g_hash_table_size(attributes.get()) != 3) return false;
    const auto* name =
        static_cast<const char*>(g_hash_table_lookup(attributes.get(), "xdg:schema"));
    return name && std::string_view(name) == signin_schema()->name;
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
    auto attributes = attributes_of(ids);
    if (!attributes) return std::unexpected(SecretError{"bad attributes"});
    SecretValuePtr value(
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    const std::string label = "Velun shared sign-in (" + ids.account + ")";
    base::GErrorPtr error;
    // Storing with the same attributes replaces the existing item of the collection.
    if (!secret_service_store_sync(entry->service(), signin_schema(), attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                   error.out())) {
        return std::unexpected(error_of(error, "store failed"));
    }
    // Replacing only matches items with exactly our attributes. A copy that another program
    // wrote under (service, account) alone, or with its own schema name, would stay beside
    // the new one, and a later load could read its token, which a renewal has just retired.
    auto items = find_items(*entry, /*all=*/true);
    if (!items) return std::unexpected(std::move(items.error()));
    for (const ItemPtr& item : *items) {
        if (is_own_item(item.get())) continue;
        base::GErrorPtr delete_error;
        if (!secret_item_delete_sync(item.get(), nullptr, delete_error.out()))
            return std::unexpected(error_of(delete_error, "removing an older copy failed"));
    }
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

}  // namespace velun::signin
