/*
 * Runs the blocking sign-in jobs and turns each result into a bool or a code word. Minting trades
 * an access token for a ticket, adopting is handed one, and both then redeem it and store the
 * session through one helper; forgetting signs out and deletes instead. Each path takes the device
 * lock before its first exchange, since taking it also sets the deadline that bounds them.
 */
#include "ops/operations.h"

#include <optional>
#include <utility>

#include "base/utf8.h"
#include "signin_log.h"
#include "store/device_lock.h"
#include "store/shared_record.h"
#include "store/stamp.h"

namespace velun::signin {
namespace {

std::string message(std::string_view prefix, std::string_view code) {
    std::string line(prefix);
    line.append(code);
    return line;
}

// Redeems `ticket` and stores the session as the shared record; the caller holds the lock,
// so the exchange ends within the locked budget and counts as unavailable past it.
std::expected<void, ShareError> redeem_and_store(SigninContext& context, std::string_view ticket) {
    auto session = redeem_ticket(context.http, ticket);
    if (!session) return std::unexpected(share_error_from(session.error()));
    // Only the user id and the refresh token are shared; the access token is dropped here.
    auto record = make_shared_record(session->user_id, session->refresh_token);
    // The one-time ticket has been redeemed by now, so after a rejected record or a failed write
    // another attempt needs a new ticket.
    if (!record) return std::unexpected(ShareError::NoVault);
    if (!store_secret(context.ids, shared_record_json(*record)))
        return std::unexpected(ShareError::NoVault);
    return {};
}

// Success gives true, never false. A failure is logged with its prefix but returned bare: Busy
// while minting logs "mint: busy" and returns "busy".
std::expected<bool, std::string> finish_store_job(std::expected<void, ShareError> outcome,
                                                  std::string_view written,
                                                  std::string_view failed) {
    if (outcome) {
        signin_log(written);
        return true;
    }
    const std::string_view code = share_error_code(outcome.error());
    signin_log(message(failed, code));
    return std::unexpected(std::string(code));
}

}  // namespace

std::string_view share_error_code(ShareError error) noexcept {
    switch (error) {
        case ShareError::Busy:
            return "busy";
        case ShareError::Refused:
            return "refused";
        case ShareError::NoVault:
            return "no-vault";
        case ShareError::Unavailable:
            return "unavailable";
        case ShareError::BadReply:
            return "bad-reply";
        case ShareError::BadToken:
            return "bad-token";
        case ShareError::BadTicket:
            return "bad-ticket";
    }
    // Reached only by a value that is no enumerator; without a default case, compilers can warn
    // when a new one is left out.
    return "unavailable";
}

ShareError share_error_from(NetErrorKind kind) noexcept {
    switch (kind) {
        case NetErrorKind::Refused:
            return ShareError::Refused;
        case NetErrorKind::Unavailable:
            return ShareError::Unavailable;
        case NetErrorKind::BadReply:
            return ShareError::BadReply;
    }
    return ShareError::Unavailable;
}

std::expected<bool, ShareError> sign_out_everywhere(SigninContext& context) {
    auto lock = take_device_lock(context);
    if (!lock) return std::unexpected(ShareError::Busy);
    auto loaded = load_shared_record(context.ids);
    // An unreadable store ends the job before anything changes: no sign-out at the platform, no
    // deletion, no stamp.
    if (!loaded) return std::unexpected(ShareError::NoVault);
    const bool had_record = loaded->has_value();
    // No result comes back from this call, so the record is deleted even when the platform could
    // not be reached.
    if (had_record) logout_everywhere(context.http, (*loaded)->refresh_token);
    // A failed deletion returns before the stamp, so no sign-out is announced while the record may
    // still be there.
    if (!delete_secret(context.ids)) return std::unexpected(ShareError::NoVault);
    // Also without a record, so that every other program learns of the sign-out.
    write_signed_out_at(context.dir);
    return had_record;
}

std::expected<bool, std::string> mint_shared_record_blocking(std::filesystem::path dir,
                                                             std::string access_token) {
    std::expected<void, ShareError> outcome;
    {
        SigninContext context = signin_context(std::move(dir));
        // The lock lives inside the lambda, so every return releases it while the context still
        // exists; its destructor clears the deadline on the context's client.
        outcome = [&]() -> std::expected<void, ShareError> {
            // Tested before the lock, so a blank token gives "bad-token" at once, even while
            // another program holds the lock.
            if (base::utf8::trim_unicode_space(access_token).empty())
                return std::unexpected(ShareError::BadToken);
            auto lock = take_device_lock(context);
            if (!lock) return std::unexpected(ShareError::Busy);
            // The token goes out exactly as the page gave it; trimming only tested emptiness.
            auto ticket = mint_ticket(context.http, access_token);
            if (!ticket) return std::unexpected(share_error_from(ticket.error()));
            // Both exchanges share the 15 s budget counted from taking the lock: minting that used
            // 6 s leaves redeeming at most 9 s.
            return redeem_and_store(context, *ticket);
        }();
    }
    return finish_store_job(outcome, LOG_MINT_WRITTEN, LOG_MINT_FAILED);
}

std::expected<bool, std::string> adopt_shared_record_blocking(std::filesystem::path dir,
                                                              std::string ticket) {
    std::expected<void, ShareError> outcome;
    {
        SigninContext context = signin_context(std::move(dir));
        outcome = [&]() -> std::expected<void, ShareError> {
            if (base::utf8::trim_unicode_space(ticket).empty())
                return std::unexpected(ShareError::BadTicket);
            auto lock = take_device_lock(context);
            if (!lock) return std::unexpected(ShareError::Busy);
            // The ticket is passed on untrimmed, as the token is when minting.
            return redeem_and_store(context, ticket);
        }();
    }
    return finish_store_job(outcome, LOG_ADOPT_WRITTEN, LOG_ADOPT_FAILED);
}

// False is no failure here: it means the sign-out went through without a stored record, while
// failures arrive as the unexpected code word.
std::expected<bool, std::string> forget_shared_record_blocking(std::filesystem::path dir) {
    std::expected<bool, ShareError> outcome;
    {
        SigninContext context = signin_context(std::move(dir));
        outcome = sign_out_everywhere(context);
    }
    if (!outcome) {
        const std::string_view code = share_error_code(outcome.error());
        signin_log(message(LOG_FORGET_FAILED, code));
        return std::unexpected(std::string(code));
    }
    signin_log(*outcome ? LOG_FORGET_REMOVED : LOG_FORGET_NO_RECORD);
    return *outcome;
}

}  // namespace velun::signin
