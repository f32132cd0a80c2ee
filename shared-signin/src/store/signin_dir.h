#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "base/unique_fd.h"

namespace velun::signin {

inline constexpr std::string_view SIGNIN_DIR_PREFIX = "velun-signin-";
inline constexpr std::string_view DEVICE_LOCK_NAME = "device.lock";
inline constexpr std::string_view SIGNED_OUT_AT_NAME = "signed-out-at";

// Low 32 bits of the 64-bit FNV-1a hash of `bytes`.
[[nodiscard]] std::uint32_t home_hash_of(std::string_view bytes) noexcept;

// home_hash_of the HOME variable; over no bytes when HOME is unset or not UTF-8.
[[nodiscard]] std::uint32_t home_hash() noexcept;

// The sign-in directory: VELUN_SIGNIN_DIR itself when set and not empty, else
// "velun-signin-" + home_hash as 8 hex digits under XDG_RUNTIME_DIR or the temporary
// directory. Computed from the environment on every call; creates nothing.
[[nodiscard]] std::filesystem::path shared_signin_dir();

// Creates `dir` and its missing parents with `mode` (umask applies). Returns 0 or an errno.
[[nodiscard]] int make_dirs(const std::filesystem::path& dir, mode_t mode) noexcept;

// Opens `dir` for use as the sign-in directory. A sign-in directory under a shared
// temporary directory may have been made first by another user (or be a link planted by
// one), so only a real directory owned by this process's user is accepted. Returns the
// open directory or an errno (ENOTDIR, ELOOP, EPERM for a foreign owner, ...). The first
// refusal in a process is said once in the sign-in log, naming the directory, so that a
// user can learn why sharing does nothing; a missing directory is no refusal.
[[nodiscard]] std::expected<base::UniqueFd, int> open_owned_dir(
    const std::filesystem::path& dir) noexcept;

namespace detail {
// Lets the next refusal be logged again (tests only).
void reset_dir_refusal_note() noexcept;
}  // namespace detail

}  // namespace velun::signin
