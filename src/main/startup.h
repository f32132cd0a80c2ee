#pragma once
// Start-up choices made once, before the framework runs.

#include <string>
#include <string_view>
#include <vector>

#include "start_address.h"

namespace velun::shell {

using core::DEFAULT_START_URL;
inline constexpr std::string_view TITLE_DEFAULT = "Calendar";
inline constexpr std::string_view TITLE_PERSIAN =
    "\u062a\u0642\u0648\u06cc\u0645\u0650 \u0648\u0644\u0646";

// What the setup step takes from start-up.
struct StartupCaptures {
    std::string window_title;
    const std::string* start_url = nullptr;  // lives for the whole process
};

// The start address of this run: DEFAULT_START_URL, or the first argument (as typed) when it is
// https on the same host. args excludes the program name.
[[nodiscard]] std::string choose_start_url(const std::vector<std::string>& args);

[[nodiscard]] std::string window_title_for_locale();

// Sets the variable to "1"; a failure is fatal.
void set_env_to_one(const char* name);
void apply_webkit_env_defaults();

}  // namespace velun::shell
