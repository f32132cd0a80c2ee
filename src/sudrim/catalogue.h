#pragma once
// The work behind the catalogue commands: installing a finished download, listing the
// installed AppImages and starting a program.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "json.h"

namespace velun::sudrim {

// `name` and `version` of a listed file name.
[[nodiscard]] std::string program_name(std::string_view file_name);
[[nodiscard]] std::string program_version(std::string_view file_name);

// An AppImage (by the download's suffix, or `kind` "appimage") is copied into ~/Applications
// under the download's name with mode 0755; a Debian package goes to
// `pkexec apt-get install -y FILE`. `file` holds the download's bytes and is deleted once the
// copy or the package tool has had it; on the other failures it stays. The
// PackageInstallResult object, or the failure text. Blocks.
[[nodiscard]] std::expected<fw::Json, std::string> install_package_blocking(
    const std::string& download, const std::string& kind, const std::filesystem::path& file);

// The AppImages in ~/Applications as InstalledProgram objects, in directory order; never fails.
[[nodiscard]] fw::Json list_installed_appimages_blocking();

// Starts an existing program whose path, with its "." and ".." parts folded, names the
// product, and lets it go; what starts is the folded path.
[[nodiscard]] std::expected<void, std::string> launch_program(std::string_view path);

}  // namespace velun::sudrim
