#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace velun::signin {

// Why an exchange with the platform gave nothing usable.
enum class NetErrorKind : std::uint8_t {
    Refused = 0,      // the platform answered 401 or 403
    Unavailable = 1,  // not sent, no answer in time, or a status outside 2xx (not 401/403)
    BadReply = 2,     // a 2xx answer that is not JSON, not read in time, or lacks a member
};

inline constexpr std::size_t MIN_TICKET_BYTES = 16;
inline constexpr std::string_view TICKET_PANEL = "quvo-desktop";

inline constexpr std::string_view REFRESH_PATH = "/api/auth/refresh";
inline constexpr std::string_view TICKET_PATH = "/api/sso/ticket";
inline constexpr std::string_view CLIENT_SESSION_PATH = "/api/sso/client-session";
inline constexpr std::string_view LOGOUT_PATH = "/api/auth/logout";

struct TokenPair {
    std::string token;
    std::string refresh_token;
};

struct ClientSession {
    std::string user_id;
    std::string token;
    std::string refresh_token;
};

// Classifies an answer: 401/403 Refused, other non-2xx Unavailable, a 2xx body that was not
// read whole or is not one JSON value BadReply.
[[nodiscard]] std::expected<nlohmann::json, NetErrorKind> read_json_answer(
    const HttpAnswer& answer);

// Exchanges a refresh token for a new access token and the rotated refresh token.
[[nodiscard]] std::expected<TokenPair, NetErrorKind> refresh_session(
    HttpClient& client, std::string_view refresh_token);

// Turns an access token (sent as given) into a one-time ticket of at least 16 bytes.
[[nodiscard]] std::expected<std::string, NetErrorKind> mint_ticket(HttpClient& client,
                                                                   std::string_view access_token);

// Redeems a ticket for a fresh client session.
[[nodiscard]] std::expected<ClientSession, NetErrorKind> redeem_ticket(HttpClient& client,
                                                                       std::string_view ticket);

// Signs the refresh token out on every device; the outcome is ignored.
void logout_everywhere(HttpClient& client, std::string_view refresh_token);

}  // namespace velun::signin
