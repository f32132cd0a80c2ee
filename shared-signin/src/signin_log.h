#pragma once

#include <string_view>

namespace velun::signin {

inline constexpr std::string_view LOG_PREFIX = "[velun-signin] ";

// The fixed sign-in messages; the jobs add their code word to the "...: " prefixes.
inline constexpr std::string_view LOG_MINT_WRITTEN = "mint: shared record written";
inline constexpr std::string_view LOG_MINT_FAILED = "mint: ";
inline constexpr std::string_view LOG_ADOPT_WRITTEN = "adopt: shared record written";
inline constexpr std::string_view LOG_ADOPT_FAILED = "adopt: ";
inline constexpr std::string_view LOG_FORGET_REMOVED = "forget: record removed";
inline constexpr std::string_view LOG_FORGET_NO_RECORD = "forget: no record";
inline constexpr std::string_view LOG_FORGET_FAILED = "forget: ";
inline constexpr std::string_view LOG_FORGET_HERE = "forget: this app clears its cookies now";
inline constexpr std::string_view LOG_START_OFF = "start: off";
inline constexpr std::string_view LOG_START_HANDOFF = "start: shared session → ticket hand-off";
inline constexpr std::string_view LOG_START_OWN_OPEN = "start: own sign-in (";
inline constexpr std::string_view LOG_START_OWN_CLOSE = ")";
inline constexpr std::string_view LOG_DIR_REFUSED =
    "sign-in directory refused (a link, not a directory, or not this user's), so sharing "
    "cannot work: ";
inline constexpr std::string_view LOG_SIGNED_OUT_ELSEWHERE =
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

// Writes "[velun-signin] " + message + "\n" to standard error in one write, so lines of
// several threads or programs never interleave. Callers pass fixed texts and code words
// only: tokens, tickets and answer bodies never reach this function.
void signin_log(std::string_view message) noexcept;

}  // namespace velun::signin
