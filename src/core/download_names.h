#pragma once
// Installer names that the page asks for, cleaned to a plain file name of a known kind.

//
// Kept within C++20 and free of <expected> so that clang++-14 can build it for fuzzing.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velun::core {

inline constexpr std::size_t MAX_INSTALLER_NAME_BYTES = 128;
// Compared with the ASCII-lower-cased name, in this order.
inline constexpr std::array<std::string_view, 4> INSTALLER_SUFFIXES = {".exe", ".msi", ".appimage",
                                                                       ".deb"};

inline constexpr std::string_view BAD_INSTALLER_NAME = "bad installer name";
inline constexpr std::string_view UNSUPPORTED_INSTALLER_KIND = "unsupported installer kind";

struct InstallerName {
    std::string name;        // the cleaned name; empty when refused
    std::string_view error;  // the refusal text; empty when accepted
};

// The last path component of `name` with only ASCII letters, digits, ".", "-" and "_" kept
// and the dots at both ends removed. Refused with BAD_INSTALLER_NAME (empty, or longer than
// MAX_INSTALLER_NAME_BYTES) or UNSUPPORTED_INSTALLER_KIND.
[[nodiscard]] InstallerName sanitize_file_name(std::string_view name);

// The name under which a finished download is handed to an installer: it begins with a dot,
// which no cleaned name does, so no begin can create or truncate that file. The cleaned name
// stays at its end, so the kind still reads off the suffix.
[[nodiscard]] std::string handover_name(std::string_view cleaned, unsigned long process,
                                        unsigned long serial);

// ASCII letters lower-cased, every other byte as it is.
[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] bool ends_with_ascii_nocase(std::string_view text, std::string_view lower_suffix);

}  // namespace velun::core
