#include "store/secret_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

#include "settings.h"
#include "util/glib_res.h"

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

SecretError error_of(const GErrorPtr& error, const char* fallback) {
    return SecretError{error ? error.get()->message : fallback};
}

GHashTablePtr attributes_of(const SecretIds& ids) {
    return GHashTablePtr(secret_attributes_build(signin_schema(), "service", ids.service.c_str(),
                                                 "account", ids.account.c_str(), nullptr));
}

}  // namespace

SecretIds secret_ids() {
    return SecretIds{std::string(velun::settings::REVERSE_DOMAIN) + ".desktop.signin", "shared"};
}

SecretEntry::SecretEntry(SecretIds ids, SecretService* service) noexcept
    : ids_(std::move(ids)), service_(service) {}

SecretEntry::SecretEntry(SecretEntry&& other) noexcept
    : ids_(std::move(other.ids_)), service_(std::exchange(other.service_, nullptr)) {}

SecretEntry& SecretEntry::operator=(SecretEntry&& other) noexcept {
    if (this != &other) {
        if (service_) g_object_unref(service_);
        ids_ = std::move(other.ids_);
        service_ = std::exchange(other.service_, nullptr);
    }
    return *this;
}

SecretEntry::~SecretEntry() {
    if (service_) g_object_unref(service_);
}

std::expected<SecretEntry, SecretError> open_secret_entry(const SecretIds& ids) {
    GErrorPtr error;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    if (!service) return std::unexpected(error_of(error, "secret service not available"));
    return SecretEntry(ids, service);
}

std::expected<std::optional<SharedRecord>, SecretError> load_shared_record(const SecretIds& ids) {
    auto entry = open_secret_entry(ids);
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto attributes = attributes_of(ids);
    if (!attributes) return std::unexpected(SecretError{"bad attributes"});
    GErrorPtr error;
    SecretValuePtr value(secret_service_lookup_sync(entry->service(), signin_schema(),
                                                    attributes.get(), nullptr, error.out()));
    if (error) return std::unexpected(error_of(error, "lookup failed"));
    if (!value) return std::optional<SharedRecord>();  // no entry
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!bytes) return std::optional<SharedRecord>();
    // A text that is not a usable record reads as no record; the reader judges the bytes.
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
    GErrorPtr error;
    // Storing with the same attributes replaces the existing item of the collection.
    if (!secret_service_store_sync(entry->service(), signin_schema(), attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                   error.out())) {
        return std::unexpected(error_of(error, "store failed"));
    }
    return {};
}

std::expected<void, SecretError> delete_secret(const SecretIds& ids) {
    auto entry = open_secret_entry(ids);
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto attributes = attributes_of(ids);
    if (!attributes) return std::unexpected(SecretError{"bad attributes"});
    GErrorPtr error;
    // FALSE without an error means nothing matched, which counts as deleted.
    if (!secret_service_clear_sync(entry->service(), signin_schema(), attributes.get(), nullptr,
                                   error.out()) &&
        error) {
        return std::unexpected(error_of(error, "delete failed"));
    }
    return {};
}

}  // namespace velun::signin
