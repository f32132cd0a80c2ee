#pragma once
// Who the application is, handed to the framework once before the event loop starts.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acl.h"
#include "app.h"
#include "semver.h"

namespace velun::config {

struct Configuration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<std::string> windows;  // none: the shell makes its windows itself
    std::optional<std::string> content_security_policy;
    bool global_api = true;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    // Packaging for other systems; never read by the shell.
    std::string package_release;
    std::string minimum_macos;
    std::string minimum_ios;
    int installer_width = 0;
    int installer_height = 0;
    std::pair<int, int> installer_app_position;
    std::pair<int, int> installer_folder_position;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

using EmbeddedPages = std::map<std::string, std::vector<std::uint8_t>>;

struct AppContext {
    Configuration config;
    PackageInfo package;
    fw::Icon default_icon;
    EmbeddedPages pages;
    std::vector<std::string_view> page_api_scripts;
    fw::acl::AccessTables access;
};

// The one embedded page, "/index.html", as a brotli stream.
[[nodiscard]] EmbeddedPages embedded_pages();
[[nodiscard]] fw::Icon calendar_icon();

// Builds the record from constants. A constant that fails to parse is fatal.
[[nodiscard]] AppContext build_app_context(EmbeddedPages pages);
[[nodiscard]] fw::acl::AccessTables build_access_tables();
// The shell's own command names, each granted by the tables.
[[nodiscard]] std::span<const std::string_view> own_commands();

// What the framework's application builder takes of the record.
[[nodiscard]] fw::AppConfig framework_config(AppContext&& context);

}  // namespace velun::config
