#include "ops/signin_context.h"

#include <utility>

namespace velun::signin {

SigninContext signin_context(std::filesystem::path dir) {
    return SigninContext{secret_ids(), std::move(dir), DEVICE_LOCK_TIMEOUT, signin_http_client()};
}

HeldDeviceLock::HeldDeviceLock(DeviceLock lock, HttpClient& http) noexcept
    : lock_(std::move(lock)), http_(&http) {}

HeldDeviceLock::HeldDeviceLock(HeldDeviceLock&& other) noexcept
    : lock_(std::move(other.lock_)), http_(std::exchange(other.http_, nullptr)) {}

HeldDeviceLock::~HeldDeviceLock() {
    if (http_) http_->set_deadline(std::nullopt);
    release_device_lock(lock_);
}

std::expected<HeldDeviceLock, LockError> take_device_lock(SigninContext& context) {
    auto lock = acquire_device_lock(context.dir, context.lock_timeout);
    if (!lock) return std::unexpected(lock.error());
    // Counted from just after the file was created; the moments between are far inside the
    // margin that the budget leaves below the stale age.
    context.http.set_deadline(std::chrono::steady_clock::now() + LOCKED_EXCHANGE_BUDGET);
    return HeldDeviceLock(std::move(*lock), context.http);
}

}  // namespace velun::signin
