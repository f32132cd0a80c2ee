#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "update_commands.h"

namespace velun::update {
namespace {

TEST(UpdatePercent, RoundsHalvesAwayFromZeroAndStopsAt100) {
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t received, total;
        std::int32_t percent;
    } cases[] = {
        {1000, 0, -1},   {0, 0, -1},
        {1, 8, 13},      {3, 8, 38},
        {5, 8, 63},      {8, 8, 100},
        {1, 3, 33},      {2, 3, 67},
        {0, 8, 0},       {9, 8, 100},
        {MAX, 1, 100},   {1, 200, 1},
        {1, 201, 0},     {1048576, 4194304, 25},
        {MAX, MAX, 100}, {1, MAX, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update_percent(c.received, c.total), c.percent)
            << c.received << " of " << c.total;
}

TEST(UpdateProgressText, KeysInTheirOwnOrderAsCompactDecimals) {
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        UpdateProgress progress;
        const char* text;
    } cases[] = {
        {{1048576, 4194304, 25}, R"({"received":1048576,"total":4194304,"percent":25})"},
        {{7, 0, -1}, R"({"received":7,"total":0,"percent":-1})"},
        {{0, 0, -1}, R"({"received":0,"total":0,"percent":-1})"},
        {{MAX, MAX, 100},
         R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})"},
    };
    for (const auto& c : cases) EXPECT_EQ(update_progress_text(c.progress), c.text);
}

TEST(UpdateCommands, NamesAndThreads) {
    ASSERT_EQ(UPDATE_COMMANDS.size(), 3u);
    for (const auto& c : UPDATE_COMMANDS) EXPECT_EQ(c.runs, core::Runs::EventLoopThread) << c.name;
    EXPECT_EQ(UPDATE_COMMANDS[2].name, "velun_update_install");
}

}  // namespace
}  // namespace velun::update
