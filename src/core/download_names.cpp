#include "download_names.h"

#include <utility>

namespace velun::core {
namespace {

constexpr bool is_kept(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view lower_suffix) {
    if (text.size() < lower_suffix.size()) return false;
    return ascii_lower(text.substr(text.size() - lower_suffix.size())) == lower_suffix;
}

std::string handover_name(std::string_view cleaned, unsigned long process, unsigned long serial) {
    return ".handed-" + std::to_string(process) + "-" + std::to_string(serial) + "-" +
           std::string(cleaned);
}

InstallerName sanitize_file_name(std::string_view name) {
    // Both separators count, whatever system the name came from. Neither byte occurs inside
    // a multi-byte UTF-8 sequence, so a byte search is exact.
    if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos)
        name.remove_prefix(cut + 1);

    std::string kept;
    kept.reserve(name.size());
    for (char c : name)
        if (is_kept(c)) kept.push_back(c);

    auto first = kept.find_first_not_of('.');
    if (first == std::string::npos) return {{}, BAD_INSTALLER_NAME};
    kept = kept.substr(first, kept.find_last_not_of('.') - first + 1);
    if (kept.size() > MAX_INSTALLER_NAME_BYTES) return {{}, BAD_INSTALLER_NAME};

    for (std::string_view suffix : INSTALLER_SUFFIXES)
        if (ends_with_ascii_nocase(kept, suffix)) return {std::move(kept), {}};
    return {{}, UNSUPPORTED_INSTALLER_KIND};
}

}  // namespace velun::core
