#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>

namespace velun::signin {

using namespace std::chrono_literals;

inline constexpr std::chrono::seconds STALE_LOCK_AGE = 20s;
inline constexpr std::chrono::milliseconds LOCK_POLL_INTERVAL = 40ms;
inline constexpr std::chrono::seconds DEVICE_LOCK_TIMEOUT = 3s;

// Why the lock was not taken. Callers report both kinds as busy.
enum class LockError : std::uint8_t {
    Busy,  // the time-out ran out while another holder's file was still fresh
    Io,    // the directory or the lock file could not be made or used
};

// A held `device.lock`. Move-only; destroying it releases the lock.
class DeviceLock {
  public:
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] bool held() const noexcept { return held_; }

  private:
    friend void release_device_lock(DeviceLock& lock) noexcept;
    friend struct DeviceLockAccess;
    DeviceLock(std::filesystem::path path, dev_t dev, ino_t ino, timespec mtime) noexcept;

    std::filesystem::path path_;
    bool held_ = false;
    // Which file this holder created, so that release never removes a file that another
    // program made after judging this one stale.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    timespec mtime_{};
};

// Takes the lock in `dir` (created when missing, narrowed to 0700) within `timeout`.
[[nodiscard]] std::expected<DeviceLock, LockError> acquire_device_lock(
    const std::filesystem::path& dir, std::chrono::nanoseconds timeout);

// Releases a held lock; a second call does nothing.
void release_device_lock(DeviceLock& lock) noexcept;

namespace detail {

// Wall-clock reader, replaceable so that the 20 s boundary can be tested exactly.
using WallClock = timespec (*)() noexcept;

// True when a lock file modified at `mtime` is older than STALE_LOCK_AGE at `now`
// (strictly: 20 s and any nanoseconds is stale, exactly 20 s is not). A modification
// time in the future is never stale.
[[nodiscard]] bool lock_is_stale(timespec mtime, timespec now) noexcept;

[[nodiscard]] std::expected<DeviceLock, LockError> acquire_device_lock_with_clock(
    const std::filesystem::path& dir, std::chrono::nanoseconds timeout, WallClock clock);

}  // namespace detail

}  // namespace velun::signin
