#include <gtest/gtest.h>

#include <string>

#include "window.h"

namespace fw {
namespace {

// The cut keeps whole characters within the bound and stops at a NUL, as GTK's text would.
TEST(WindowTitle, BoundedAtACharacterBoundary) {
    const std::size_t max = MAX_WINDOW_TITLE_BYTES;
    const std::string persian = "\u0648";  // two bytes
    const std::string euro = "\u20ac";     // three bytes
    struct Row {
        std::string title;
        std::string kept;
    };
    const Row rows[] = {
        {"", ""},
        {"Calendar", "Calendar"},
        {std::string(max, 'x'), std::string(max, 'x')},
        {std::string(max + 1, 'x'), std::string(max, 'x')},
        {std::string(4 << 20, 'x'), std::string(max, 'x')},
        {std::string(max - 1, 'x') + persian, std::string(max - 1, 'x')},
        {std::string(max - 2, 'x') + persian + "x", std::string(max - 2, 'x') + persian},
        {std::string(max - 2, 'x') + euro, std::string(max - 2, 'x')},
        {std::string(std::string_view("ab\0cd", 5)), "ab"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(bounded_window_title(row.title), row.kept) << row.title.size();
    }
}

}  // namespace
}  // namespace fw
