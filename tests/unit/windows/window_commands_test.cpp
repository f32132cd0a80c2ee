// The parts of the window commands that need no window: the label filter, the target-address
// check and the size limits.

#include "window_commands.h"

#include <gtest/gtest.h>

namespace velun::windows {
namespace {

TEST(FilterWindowLabel, Table) {
    const std::string sixty = std::string(30, 'a') + std::string(20, 'B') + "0123456789";
    struct Case {
        std::optional<std::string> label;
        std::string filtered;
    } cases[] = {
        {std::nullopt, "velun-game"},
        {"", "velun-game"},
        {"abc", "abc"},
        {"a b!c", "abc"},
        {"private-x", "private-x"},
        {"velun-battle-", "velun-battle-"},
        {"Main", "Main"},
        {"main", "main"},
        {"A-Z_a-z_0-9", "A-Z_a-z_0-9"},
        {sixty, sixty.substr(0, 48)},
        // Only kept characters count towards the 48.
        {"!" + std::string(47, 'x') + "?" + "yz", std::string(47, 'x') + "y"},
        {"\u0628\u0627\u0632\u06cc", "velun-game"},  // Persian letters only
        {"\u0628a\u0627b", "ab"},
        {"   ", "velun-game"},
        {"../../etc", "etc"},
        {std::string("a\0b", 3), "ab"},
        {"tab\there\nnew", "tabherenew"},
        {"\xff\xfe", "velun-game"},      // bytes that are no UTF-8 at all
        {"\xef\xbc\xa1", "velun-game"},  // a full-width A is not an ASCII letter
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter_window_label(c.label), c.filtered) << c.label.value_or("(none)");
}

TEST(DefaultOpenWindowTitle, EmptyStaysEmpty) {
    EXPECT_EQ(default_open_window_title(std::nullopt), "\u0648\u0644\u0646");
    EXPECT_EQ(default_open_window_title(""), "");
    EXPECT_EQ(default_open_window_title("T"), "T");
}

TEST(CheckTargetAddress, Table) {
    using R = AddressRefusal;
    struct Case {
        const char* url;
        std::expected<std::string, AddressRefusal> result;
    } cases[] = {
        {"https://www.velun.ir/app/x", "https://www.velun.ir/app/x"},
        // The parser's serialisation, not the text as passed.
        {"HTTPS://WWW.VELUN.IR/app/x", "https://www.velun.ir/app/x"},
        {"https://www.velun.ir", "https://www.velun.ir/"},
        {"https://www.velun.ir:443/a", "https://www.velun.ir/a"},
        {"https://www.velun.ir:8443/a?b#c", "https://www.velun.ir:8443/a?b#c"},
        {"https://u:p@www.velun.ir/", "https://u:p@www.velun.ir/"},
        {"https://www.velun.ir/a/../b c", "https://www.velun.ir/b%20c"},
        {"  https://www.velun.ir/x  ", "https://www.velun.ir/x"},
        {"https:www.velun.ir/x", "https://www.velun.ir/x"},
        {"http://www.velun.ir/", std::unexpected(R::ForeignHost)},
        {"https://evil.example/", std::unexpected(R::ForeignHost)},
        {"https://accounts.velun.ir/", std::unexpected(R::ForeignHost)},
        {"https://velun.ir/", std::unexpected(R::ForeignHost)},
        {"https://www.velun.ir.evil.example/", std::unexpected(R::ForeignHost)},
        {"https://www.velun.ir./", std::unexpected(R::ForeignHost)},
        {"https://www.velun.ir@evil.example/", std::unexpected(R::ForeignHost)},
        {"app://localhost/index.html", std::unexpected(R::ForeignHost)},
        {"file:///etc/passwd", std::unexpected(R::ForeignHost)},
        {"javascript:alert(1)", std::unexpected(R::ForeignHost)},
        {"data:text/html,x", std::unexpected(R::ForeignHost)},
        {"wss://www.velun.ir/", std::unexpected(R::ForeignHost)},
        {"", std::unexpected(R::BadAddress)},
        {"not a url", std::unexpected(R::BadAddress)},
        {"/app/relative", std::unexpected(R::BadAddress)},
        {"https://", std::unexpected(R::BadAddress)},
        {"https://www.velun.ir:99999/", std::unexpected(R::BadAddress)},
    };
    for (const auto& c : cases) EXPECT_EQ(check_target_address(c.url), c.result) << c.url;
}

TEST(SizeLimits, Table) {
    struct Case {
        std::optional<double> width, height;
        InnerSize ctl, open;
    } cases[] = {
        {std::nullopt, std::nullopt, {1280, 800}, {1280, 800}},
        {100, 100, {320, 240}, {480, 360}},
        {10000, 5000, {7680, 4320}, {7680, 4320}},
        {1000.5, 700.25, {1000.5, 700.25}, {1000.5, 700.25}},
        {320, 240, {320, 240}, {480, 360}},
        {400, 300, {400, 300}, {480, 360}},
        {7680, 4320, {7680, 4320}, {7680, 4320}},
        {-5, 0, {320, 240}, {480, 360}},
        {1e308, -1e308, {7680, 240}, {7680, 360}},
        {std::nullopt, 5000, {1280, 4320}, {1280, 4320}},
        {100, std::nullopt, {320, 800}, {480, 800}},
    };
    for (const auto& c : cases) {
        InnerSize ctl = window_ctl_size(c.width, c.height);
        InnerSize open = open_window_size(c.width, c.height);
        EXPECT_EQ(ctl.width, c.ctl.width);
        EXPECT_EQ(ctl.height, c.ctl.height);
        EXPECT_EQ(open.width, c.open.width);
        EXPECT_EQ(open.height, c.open.height);
    }
}

}  // namespace
}  // namespace velun::windows
