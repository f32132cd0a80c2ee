#pragma once

#include <string>
#include <string_view>

namespace velun::core {

// `text` as a double-quoted script string literal that cannot end early or change the script
// around it. Marks, format and control characters are escaped; each ill-formed UTF-8
// sequence becomes one U+FFFD, by the repair rule of every other text.
[[nodiscard]] std::string script_string_literal(std::string_view text);

}  // namespace velun::core
