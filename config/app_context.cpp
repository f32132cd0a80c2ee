/*
 * Assembles the record that describes the application from constants compiled into the binary,
 * then gives the framework its share of it. The page and icon getters copy their byte arrays into
 * vectors the caller owns. The builder takes the pages as an argument and adds configuration,
 * package data, access tables and icon; framework_config then consumes the finished record. No
 * state is kept between calls.
 */
#include "app_context.h"

#include <cstdio>
#include <cstdlib>

#include "settings.h"

namespace velun::config {
namespace {

constexpr std::uint8_t INDEX_PAGE[] = {
#include "index_page.inc"
};

constexpr std::uint8_t ICON_RGBA[] = {
#include "calendar_icon.inc"
};
// The icon is declared as 32 by 32 with four bytes a pixel, so the array must hold 32 * 32 * 4 =
// 4096 bytes. Other icon data stops the build here; at run time App::build would skip a mismatched
// icon without an error.
static_assert(sizeof(ICON_RGBA) == 32 * 32 * 4);

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "building the application context failed: %s\n", what);
    std::abort();
}

}  // namespace

EmbeddedPages embedded_pages() {
    EmbeddedPages pages;
    pages.emplace("/index.html",
                  std::vector<std::uint8_t>(std::begin(INDEX_PAGE), std::end(INDEX_PAGE)));
    return pages;
}

fw::Icon calendar_icon() {
    return {32, 32, std::vector<std::uint8_t>(std::begin(ICON_RGBA), std::end(ICON_RGBA))};
}

// g++ 12 at -O2 warns that assigning a short literal to a std::string may overlap itself
// (GCC bug 105329, fixed in g++ 13); there is no overlap, so this one warning is off here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
AppContext build_app_context(EmbeddedPages pages) {
    AppContext ctx;
    Configuration& c = ctx.config;
    c.product_name = "Velun-calendar";
    c.version = "1.0.0";
    c.identifier = std::string(settings::REVERSE_DOMAIN) + ".desktop.calendar";
    c.global_api = true;
    c.frontend_dist = "../dist-stub";
    c.bundle_icons = {
        "panels/calendar/desktop-icons/32x32.png",      "panels/calendar/desktop-icons/128x128.png",
        "panels/calendar/desktop-icons/128x128@2x.png", "panels/calendar/desktop-icons/icon.png",
        "panels/calendar/desktop-icons/icon.ico",
    };
    c.package_release = "1";
    c.minimum_macos = "10.13";
    c.minimum_ios = "14.0";
    c.installer_width = 660;
    c.installer_height = 400;
    c.installer_app_position = {180, 170};
    c.installer_folder_position = {480, 170};

    ctx.pages = std::move(pages);

    PackageInfo& p = ctx.package;
    p.name = c.product_name;
    // This literal repeats c.version above. Change both together, or the package data and the
    // configuration report different versions.
    auto version = parse_semver("1.0.0");
    if (!version) fatal("the version text does not parse");
    p.version = *version;
    p.authors = "Velun";
    p.description = "Velun desktop standalone \u2014 calendar";
    p.package_name = "velun_calendar";

    ctx.access = build_access_tables();
    ctx.default_icon = calendar_icon();
    ctx.page_api_scripts = {fw::page_api_script_source()};
    return ctx;
}
#pragma GCC diagnostic pop

// Copies the strings but moves the icon, pages and access tables out, so the context must not be
// used for those afterwards. The package data and page_api_scripts are not passed on.
fw::AppConfig framework_config(AppContext&& context) {
    fw::AppConfig out;
    out.product_name = context.config.product_name;
    out.version = context.config.version;
    out.identifier = context.config.identifier;
    out.default_icon = std::move(context.default_icon);
    out.embedded_pages = std::move(context.pages);
    out.global_api = context.config.global_api;
    out.access = std::move(context.access);
    return out;
}

}  // namespace velun::config
