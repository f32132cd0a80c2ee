/*
 * Checks path normalisation that works on the text alone: the table gives each input with its
 * exact result, and a second test feeds a very long path.
 */
#include "base/lexical_path.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(LexicallyNormal, Table) {
    // A rooted path cannot climb above "/", while a relative one keeps the ".." it cannot cancel:
    // "a/../../b" becomes "../b".
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"/usr/bin/true", "/usr/bin/true"},
        {"/tmp/velun-sudrim/../../../usr/bin/systemctl", "/usr/bin/systemctl"},
        {"/a/./b//c", "/a/b/c"},
        {"/a/b/..", "/a/"},
        {"/a/b/.", "/a/b/"},
        {"/a/b/", "/a/b/"},
        {"/..", "/"},
        {"/../a", "/a"},
        {"/a/../../../b", "/b"},
        {"a/b/../c", "a/c"},
        {"a/..", "."},
        {"./", "."},
        {".", "."},
        {"..", ".."},
        {"../", ".."},
        {"../../a", "../../a"},
        {"a/../../b", "../b"},
        {"velun/../x", "x"},
        {"./velun-tool", "velun-tool"},
        {"a/...", "a/..."},  // three dots are a name
        {"a/..b/.c", "a/..b/.c"},
    };
    for (const auto& c : cases) EXPECT_EQ(lexically_normal(c.in), c.out) << c.in;
}

TEST(LexicallyNormal, ManyPartsStayLinear) {
    // Half a million parts and as many ".." afterwards: one pass, no rebuilding per part.
    std::string path = "/";
    for (int i = 0; i < 500000; ++i) path += "a/";
    // One fewer step up than down: 500000 - 499999 leaves a single "a", hence "/a/b".
    for (int i = 0; i < 499999; ++i) path += "../";
    path += "b";
    EXPECT_EQ(lexically_normal(path), "/a/b");
}

}  // namespace
}  // namespace base
