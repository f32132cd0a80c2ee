#pragma once

#include <string_view>

namespace velun::signin {

// True when a locale or language tag names Persian ("fa", "fas", "per", "pes", "prs"),
// judged on the part before the first '-', '.', '@' or '_', with ASCII letters folded.
[[nodiscard]] bool is_persian_locale(std::string_view tag) noexcept;

}  // namespace velun::signin
