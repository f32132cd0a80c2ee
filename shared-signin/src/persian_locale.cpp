/*
 * Decides whether a locale tag means Persian by comparing its leading code with a fixed list.
 */
#include "persian_locale.h"

#include <array>

#include "base/utf8.h"

namespace velun::signin {

bool is_persian_locale(std::string_view tag) noexcept {
    const std::string_view trimmed = base::utf8::trim_unicode_space(tag);
    if (trimmed.empty()) return false;
    // "FA_IR.UTF-8" gives "FA"; a tag without a separator is kept whole, and "-fa" gives an empty
    // prefix, so false.
    const std::string_view prefix = trimmed.substr(0, trimmed.find_first_of("-.@_"));
    // The codes are three letters at most; a longer prefix cannot match.
    if (prefix.empty() || prefix.size() > 3) return false;
    std::array<char, 3> folded{};
    // The length check above keeps the index inside the three-byte array.
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = prefix[i];
        folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view lower(folded.data(), prefix.size());
    constexpr std::array<std::string_view, 5> codes{"fa", "fas", "per", "pes", "prs"};
    for (std::string_view code : codes) {
        if (lower == code) return true;
    }
    return false;
}

}  // namespace velun::signin
