#include "ticket_handoff.h"

#include <expected>

#include "net/api_client.h"
#include "ops/signin_context.h"
#include "sharing.h"
#include "signin_log.h"
#include "store/device_lock.h"
#include "store/secret_store.h"
#include "store/shared_record.h"
#include "store/signin_dir.h"
#include "store/stamp.h"
#include "url/session_url.h"

namespace velun::signin {
namespace {

// Refused drops the stored record (its refresh token is dead); every other failure of the
// platform counts as offline and keeps it for the next start.
StartStatus status_of(NetErrorKind kind, const SigninContext& context) {
    if (kind != NetErrorKind::Refused) return StartStatus::Offline;
    (void)delete_secret(context.ids);  // its result does not change the outcome
    return StartStatus::Refused;
}

// Steps from the lock to the session address; the lock is released when this returns.
std::expected<std::string, StartStatus> hand_off_locked(SigninContext& context,
                                                        std::string_view start_url) {
    // The renewal and the ticket request share the held lock's budget; one cut off by it
    // counts as not answered, so offline.
    auto lock = take_device_lock(context);
    if (!lock) return std::unexpected(StartStatus::Busy);
    auto loaded = load_shared_record(context.ids);
    if (!loaded) return std::unexpected(StartStatus::NoVault);
    if (!loaded->has_value()) return std::unexpected(StartStatus::NoRecord);
    const SharedRecord& stored = **loaded;

    auto renewed = refresh_session(context.http, stored.refresh_token);
    if (!renewed) return std::unexpected(status_of(renewed.error(), context));
    // The platform has rotated the refresh token: store the new one before anything else.
    auto record = make_shared_record(stored.user_id, renewed->refresh_token);
    if (!record) return std::unexpected(StartStatus::NoVault);
    if (!store_secret(context.ids, shared_record_json(*record)))
        return std::unexpected(StartStatus::NoVault);

    auto ticket = mint_ticket(context.http, renewed->token);
    if (!ticket) return std::unexpected(status_of(ticket.error(), context));
    return sso_session_url(*ticket, next_path_of(start_url));
}

}  // namespace

std::string_view start_status_word(StartStatus status) noexcept {
    switch (status) {
        case StartStatus::NoRecord:
            return "no-record";
        case StartStatus::Refused:
            return "refused";
        case StartStatus::Offline:
            return "offline";
        case StartStatus::Busy:
            return "busy";
        case StartStatus::NoVault:
            return "no-vault";
    }
    return "offline";
}

std::string start_ticket_handoff(std::string_view start_url) {
    SigninContext context = signin_context(shared_signin_dir());
    // Every sign-out before this start counts as seen, so the watch never acts on it.
    (void)LAST_SIGNED_OUT_SEEN.exchange(read_signed_out_at(context.dir));
    auto address = hand_off_locked(context, start_url);
    if (address) {
        signin_log(LOG_START_HANDOFF);
        return std::move(*address);
    }
    std::string line(LOG_START_OWN_OPEN);
    line.append(start_status_word(address.error())).append(LOG_START_OWN_CLOSE);
    signin_log(line);
    return std::string(start_url);
}

std::string main_window_address(std::string_view start_url) {
    if (shared_signin_enabled()) return start_ticket_handoff(start_url);
    signin_log(LOG_START_OFF);
    return std::string(start_url);
}

}  // namespace velun::signin
