#pragma once

#include <string>
#include <string_view>

namespace velun::core {

// `text` as a double-quoted script string literal that cannot end early or change the script
// around it. Marks, format and control characters are escaped; bytes that are not UTF-8
// become U+FFFD.
[[nodiscard]] std::string script_string_literal(std::string_view text);

}  // namespace velun::core
