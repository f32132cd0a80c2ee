#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/glib_ptr.h"
#include "store/shared_record.h"

typedef struct _SecretService SecretService;

namespace velun::signin {

// The (service, account) pair that names the one secret-store entry of the shared record.
struct SecretIds {
    std::string service;  // REVERSE_DOMAIN + ".desktop.signin"
    std::string account;  // "shared"
};

[[nodiscard]] SecretIds secret_ids();

// A failure of the secret-store client. The text is the client's own and is never shown
// to the page or logged; callers report every one as "no-vault".
struct SecretError {
    std::string text;
};

// An opened connection to the Secret Service for one entry.
class SecretEntry {
  public:
    [[nodiscard]] const SecretIds& ids() const noexcept { return ids_; }
    [[nodiscard]] SecretService* service() const noexcept { return service_.get(); }

  private:
    friend std::expected<SecretEntry, SecretError> open_secret_entry(const SecretIds& ids);
    SecretEntry(SecretIds ids, base::GRef<SecretService> service) noexcept;

    SecretIds ids_;
    base::GRef<SecretService> service_;
};

[[nodiscard]] std::expected<SecretEntry, SecretError> open_secret_entry(const SecretIds& ids);

// A record, no record (none stored, or stored text that is not a valid record), or an error.
[[nodiscard]] std::expected<std::optional<SharedRecord>, SecretError> load_shared_record(
    const SecretIds& ids);

// Sets the entry's secret to `text`, creating or replacing the entry.
[[nodiscard]] std::expected<void, SecretError> store_secret(const SecretIds& ids,
                                                            std::string_view text);

// Removes the entry; a missing entry is a success.
[[nodiscard]] std::expected<void, SecretError> delete_secret(const SecretIds& ids);

}  // namespace velun::signin
