#pragma once
// The panel's start address: the compiled-in one and the one of this run.

#include <string>
#include <string_view>

#include "settings.h"
#include "url/url.h"

namespace velun::core {

inline constexpr std::string_view DEFAULT_START_URL = settings::DEFAULT_START_URL;

// DEFAULT_START_URL as parsed once; the compiled-in address always parses.
[[nodiscard]] const fw::url::Url& default_start_address();

// The start address of this run, chosen once at start-up; DEFAULT_START_URL until then.
// Never changes afterwards, so any thread may read it without a lock.
[[nodiscard]] const std::string& start_url();
void set_start_url(std::string url);

}  // namespace velun::core
