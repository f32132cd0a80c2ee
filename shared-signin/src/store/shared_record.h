#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velun::signin {

inline constexpr std::uint8_t RECORD_VERSION = 1;
inline constexpr std::size_t MAX_USER_ID_BYTES = 64;
inline constexpr std::size_t MIN_REFRESH_TOKEN_BYTES = 16;
inline constexpr std::size_t MAX_REFRESH_TOKEN_BYTES = 4096;

// The one sign-in that the platform's desktop programs of a user share.
struct SharedRecord {
    std::uint8_t v = RECORD_VERSION;
    std::string user_id;
    std::string refresh_token;
    std::int64_t updated_at = 0;  // informational; nobody compares it

    friend bool operator==(const SharedRecord&, const SharedRecord&) = default;
};

// 1 to 64 bytes of A-Z, a-z, 0-9, "_", "-".
[[nodiscard]] bool is_user_id(std::string_view text) noexcept;

// Every byte one of A-Z, a-z, 0-9, "+", "-", ".", "/", "=", "_", "~" (length not judged).
[[nodiscard]] bool is_token_chars(std::string_view text) noexcept;

// v is 1, the user id passes is_user_id, the token has 16 to 4096 bytes of token chars.
[[nodiscard]] bool shared_record_is_valid(const SharedRecord& record) noexcept;

// A new record stamped with now_millis, or none when the texts break the record rules.
[[nodiscard]] std::optional<SharedRecord> make_shared_record(std::string_view user_id,
                                                             std::string_view refresh_token);

// Compact JSON with the members in the order v, user_id, refresh_token, updated_at.
[[nodiscard]] std::string shared_record_json(const SharedRecord& record);

// Reads a stored secret text leniently (object with keys in any order, or an array of 3 or
// 4 elements); none when it is not usable or the record breaks the rules.
[[nodiscard]] std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace velun::signin
