#include "app_context.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

namespace velun::config {
namespace {

TEST(AppContext, ConfigurationAndPackageInformation) {
    AppContext c = build_app_context(embedded_pages());
    EXPECT_EQ(c.config.product_name, "Velun-calendar");
    EXPECT_EQ(c.config.version, "1.0.0");
    EXPECT_EQ(c.config.identifier, "ir.velun.desktop.calendar");
    EXPECT_TRUE(c.config.windows.empty());
    EXPECT_FALSE(c.config.content_security_policy);
    EXPECT_TRUE(c.config.global_api);
    ASSERT_EQ(c.config.bundle_icons.size(), 5u);
    EXPECT_EQ(c.config.bundle_icons[0], "panels/calendar/desktop-icons/32x32.png");
    EXPECT_EQ(c.config.bundle_icons[4], "panels/calendar/desktop-icons/icon.ico");
    EXPECT_EQ(c.package.version, (SemVer{1, 0, 0, "", ""}));
    EXPECT_EQ(c.package.description, "Velun desktop standalone — calendar");
    EXPECT_EQ(c.package.description.size(), 37u);
    EXPECT_EQ(c.package.package_name, "velun_calendar");
    ASSERT_EQ(c.page_api_scripts.size(), 1u);
    EXPECT_NE(c.page_api_scripts[0].find("__SHELL__"), std::string_view::npos);
}

TEST(AppContext, IconIs32By32WithTheCalendarPixels) {
    fw::Icon icon = calendar_icon();
    ASSERT_EQ(icon.rgba.size(), 4096u);
    int opaque = 0;
    for (size_t i = 3; i < icon.rgba.size(); i += 4) opaque += icon.rgba[i] != 0;
    EXPECT_EQ(opaque, 588);
}

TEST(AppContext, OneEmbeddedPageOf472BytesInA272ByteStream) {
    auto pages = embedded_pages();
    ASSERT_EQ(pages.size(), 1u);
    const auto& stream = pages.at("/index.html");
    EXPECT_EQ(stream.size(), 272u);
    std::vector<std::uint8_t> out(4096);
    size_t n = out.size();
    ASSERT_EQ(BrotliDecoderDecompress(stream.size(), stream.data(), &n, out.data()), BROTLI_DECODER_RESULT_SUCCESS);
    EXPECT_EQ(n, 472u);
    std::string html(out.begin(), out.begin() + static_cast<long>(n));
    EXPECT_EQ(html.rfind("<!doctype html>", 0), 0u);
}

TEST(SemVer, ParsesTheCoreAndOptionalParts) {
    EXPECT_EQ(parse_semver("1.0.0"), (SemVer{1, 0, 0, "", ""}));
    EXPECT_EQ(parse_semver("1.2.3-rc.1+b5"), (SemVer{1, 2, 3, "rc.1", "b5"}));
    for (const char* bad : {"", "1", "1.0", "1.0.0.18", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "a.b.c", "1..0"}) {
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
}

}  // namespace
}  // namespace velun::config
