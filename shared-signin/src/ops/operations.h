#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/api_client.h"
#include "ops/signin_context.h"

namespace velun::signin {

// The failure of a sign-in operation; reported only as its code word.
enum class ShareError : std::uint8_t {
    Busy,         // "busy": device.lock was not taken
    Refused,      // "refused": the platform answered 401 or 403
    NoVault,      // "no-vault": the secret store failed, or the record broke the rules
    Unavailable,  // "unavailable"
    BadReply,     // "bad-reply"
    BadToken,     // "bad-token": the access token is empty after trimming
    BadTicket,    // "bad-ticket": the ticket is empty after trimming
};

[[nodiscard]] std::string_view share_error_code(ShareError error) noexcept;
[[nodiscard]] ShareError share_error_from(NetErrorKind kind) noexcept;

// Under the lock: signs the stored refresh token out at the platform, deletes the record and
// raises the sign-out stamp. True when a record existed.
[[nodiscard]] std::expected<bool, ShareError> sign_out_everywhere(SigninContext& context);

// The blocking jobs of the page commands. Each builds its own context for `dir`, drops it,
// then writes its one log line. Failures are the code word.
[[nodiscard]] std::expected<bool, std::string> mint_shared_record_blocking(
    std::filesystem::path dir, std::string access_token);
[[nodiscard]] std::expected<bool, std::string> adopt_shared_record_blocking(
    std::filesystem::path dir, std::string ticket);
[[nodiscard]] std::expected<bool, std::string> forget_shared_record_blocking(
    std::filesystem::path dir);

}  // namespace velun::signin
