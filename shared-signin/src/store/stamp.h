#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace velun::signin {

// The last signed-out-at stamp that this program has acted on. Process-wide; use only
// load() and exchange() on it.
inline std::atomic<std::int64_t> LAST_SIGNED_OUT_SEEN{0};

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
[[nodiscard]] std::int64_t now_millis() noexcept;

// The stamp in `dir`/signed-out-at; 0 when missing, unreadable, not a signed 64-bit decimal
// integer, or when `dir` is not a real directory of this user. Creates nothing.
[[nodiscard]] std::int64_t read_signed_out_at(const std::filesystem::path& dir) noexcept;

// Stores a stamp later than both the clock and the stored stamp (the stored stamp stays
// when it already is the largest value). Failures are ignored. Call with the lock held.
void write_signed_out_at(const std::filesystem::path& dir) noexcept;

}  // namespace velun::signin
