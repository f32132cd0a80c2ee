#include "ops/signin_context.h"

#include "store/device_lock.h"

namespace velun::signin {

SigninContext signin_context(std::filesystem::path dir) {
    return SigninContext{secret_ids(), std::move(dir), DEVICE_LOCK_TIMEOUT, signin_http_client()};
}

}  // namespace velun::signin
