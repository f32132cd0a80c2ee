#pragma once

namespace velun::signin {

// Whether sign-in sharing is on: VELUN_SHARED_SIGNIN, read at every call; only "0" (with
// surrounding white space ignored) turns it off.
[[nodiscard]] bool shared_signin_enabled();

}  // namespace velun::signin
