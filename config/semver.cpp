/*
 * Parses version text strictly, cutting it from the right: build metadata first, then the
 * pre-release part, then the three core numbers. "1.2.3-rc.1+b5" gives build "b5", pre "rc.1" and
 * core 1, 2, 3. A failure at any step returns nullopt, so a caller never sees a half-filled
 * version.
 */
#include "semver.h"

#include <charconv>

namespace velun::config {
namespace {

// A numeric core part: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> number(std::string_view s) {
    // "0" passes, while "" and "01" are refused.
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release identifiers have no leading zero.
bool identifiers(std::string_view s, bool numeric_rule) {
    if (s.empty()) return false;
    size_t start = 0;
    // The test is <= because after a trailing dot start equals s.size(); the extra pass then finds
    // an empty identifier and refuses "a.".
    while (start <= s.size()) {
        size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (id.empty()) return false;
        bool all_digits = true;
        for (char c : id) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return false;
            if (c < '0' || c > '9') all_digits = false;
        }
        if (numeric_rule && all_digits && id.size() > 1 && id[0] == '0') return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The plus must be cut before the dash is sought, since build metadata may itself hold a dash:
    // "1.0.0+a-b" has no pre-release part.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!identifiers(v.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (!identifiers(v.pre, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    size_t d1 = text.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    size_t d2 = text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    auto ma = number(text.substr(0, d1));
    auto mi = number(text.substr(d1 + 1, d2 - d1 - 1));
    auto pa = number(text.substr(d2 + 1));
    if (!ma || !mi || !pa) return std::nullopt;
    v.major = *ma;
    v.minor = *mi;
    v.patch = *pa;
    return v;
}

}  // namespace velun::config
