#pragma once

#include "window.h"

namespace velun::core {

// True only for window `main` showing a page of the platform host over https.
[[nodiscard]] bool is_own_page(const fw::Window& window);
// The same test on a given label and address (the part that needs no window).
[[nodiscard]] bool is_own_page_at(std::string_view label,
                                  const std::optional<std::string>& page_url);

}  // namespace velun::core
