#pragma once

#include <string>
#include <string_view>

namespace velun::signin {

// Escapes every byte but ASCII letters, digits and "-._~" as "%XX" (upper-case hex).
[[nodiscard]] std::string percent_encode_component(std::string_view text);

// The path (with query and fragment) of an address, for the session page's `next`. Always
// begins with "/" and never with "//", so it cannot name another host.
[[nodiscard]] std::string next_path_of(std::string_view address);

// PLATFORM_ORIGIN + "/api/sso/session?ticket=" + ticket + "&next=" + next, both escaped.
[[nodiscard]] std::string sso_session_url(std::string_view ticket, std::string_view next_path);

}  // namespace velun::signin
