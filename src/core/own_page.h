#pragma once

#include "request.h"
#include "window.h"

namespace velun::core {

// True only for window `main` showing a page of the platform host over https.
[[nodiscard]] bool is_own_page(const fw::Window& window);
// The same test on a given label and address (the part that needs no window).
[[nodiscard]] bool is_own_page_at(std::string_view label,
                                  const std::optional<std::string>& page_url);

// True only for a call that the own page sent: from window `main`, by a document at an https
// address of the platform host whose own origin is https on that host. Judged from what the call
// carried when it arrived, so a call queued before its window moved to the own page stays
// foreign.
[[nodiscard]] bool is_own_call(const fw::Request& request);
// What the own-page commands ask: is_own_call, and the calling window still shows the own page.
[[nodiscard]] bool called_from_own_page(const fw::Request& request);
// The same test on the parts of a call.
[[nodiscard]] bool is_own_call_at(std::string_view label, std::string_view origin,
                                  std::string_view address);

}  // namespace velun::core
