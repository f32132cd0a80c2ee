#pragma once

#include <chrono>
#include <filesystem>

#include "net/http_client.h"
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

}  // namespace velun::signin
