#pragma once

#include <chrono>
#include <expected>
#include <filesystem>

#include "net/http_client.h"
#include "store/device_lock.h"
#include "store/secret_store.h"

namespace velun::signin {

// Everything one sign-in operation needs; owned by that operation and dropped with it.
struct SigninContext {
    SecretIds ids;
    std::filesystem::path dir;
    std::chrono::nanoseconds lock_timeout;
    HttpClient http;  // this context's own client, never shared
};

// Builds a context for `dir` with secret_ids, DEVICE_LOCK_TIMEOUT and a new client.
[[nodiscard]] SigninContext signin_context(std::filesystem::path dir);

// How long after taking device.lock its holder's exchanges with the platform must be over.
// The lock file is never renewed, and another program takes one older than STALE_LOCK_AGE
// (20 s) for abandoned and takes the lock itself; two holders would then both spend the
// same rotating refresh token. The exchanges' own time-outs allow more than 20 s together,
// so they share this one budget instead. It leaves 5 s for what follows the last exchange
// (a secret-store write, the release).
inline constexpr std::chrono::seconds LOCKED_EXCHANGE_BUDGET = 15s;

// device.lock held by one operation. While it is held, the context's exchanges end by
// LOCKED_EXCHANGE_BUDGET after the lock was taken; releasing it lifts that deadline.
class HeldDeviceLock {
  public:
    HeldDeviceLock(DeviceLock lock, HttpClient& http) noexcept;
    HeldDeviceLock(HeldDeviceLock&& other) noexcept;
    HeldDeviceLock& operator=(HeldDeviceLock&&) = delete;
    HeldDeviceLock(const HeldDeviceLock&) = delete;
    HeldDeviceLock& operator=(const HeldDeviceLock&) = delete;
    ~HeldDeviceLock();

  private:
    DeviceLock lock_;
    HttpClient* http_;
};

// Takes device.lock in the context's directory within its time-out and bounds the
// context's exchanges for as long as it is held.
[[nodiscard]] std::expected<HeldDeviceLock, LockError> take_device_lock(SigninContext& context);

}  // namespace velun::signin
