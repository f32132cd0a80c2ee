#pragma once
// The start-up ticket hand-off: with a shared sign-in stored, window `main` opens already
// signed in through the platform's session address.

#include <cstdint>
#include <string>
#include <string_view>

namespace velun::signin {

// Why no session address was made.
enum class StartStatus : std::uint8_t { NoRecord, Refused, Offline, Busy, NoVault };

[[nodiscard]] std::string_view start_status_word(StartStatus status) noexcept;

// Renews the stored sign-in, turns it into a one-time ticket and returns the session address
// that leads on to `start_url`'s path; on any failure a copy of `start_url`. Blocks (lock,
// platform) and writes exactly one sign-in log line. Main thread, before window `main`.
[[nodiscard]] std::string start_ticket_handoff(std::string_view start_url);

// What window `main` opens: the hand-off's address when sharing is on, else `start_url`
// (logging "start: off").
[[nodiscard]] std::string main_window_address(std::string_view start_url);

}  // namespace velun::signin
