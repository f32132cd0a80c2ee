// The `path` set's text operations: what they answer, and that a long list of parts costs
// time in proportion to its length.

#include "standard/path_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

namespace path = fw::standard::path;

// resolve() as it was first written: each part put in front of what was built so far. Its
// answers are the rule; only its cost (quadratic in the number of parts) was wrong.
std::string resolve_by_prepending(const std::vector<std::string>& parts, std::string_view cwd) {
    std::string acc;
    bool absolute = false;
    for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
        if (it->empty()) continue;
        acc = acc.empty() ? *it : *it + "/" + acc;
        absolute = it->front() == '/';
    }
    if (!absolute) acc = acc.empty() ? std::string(cwd) : std::string(cwd) + "/" + acc;
    std::string out = path::normalize(acc);
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

TEST(PathResolve, Table) {
    struct Row {
        std::vector<std::string> parts;
        std::string cwd;
        std::string expected;
    };
    const Row rows[] = {
        {{}, "/work", "/work"},
        {{""}, "/work", "/work"},
        {{"", "", ""}, "/work", "/work"},
        {{"a"}, "/work", "/work/a"},
        {{"a", "b", "c"}, "/work", "/work/a/b/c"},
        {{"a", "", "b"}, "/work", "/work/a/b"},
        {{".."}, "/work/dir", "/work"},
        {{"..", "..", "..", ".."}, "/work/dir", "/"},
        {{"a", "..", "b", ".", "c"}, "/w", "/w/b/c"},
        {{"a/", "b/"}, "/w", "/w/a/b"},
        {{"a//b///"}, "/w", "/w/a/b"},
        {{"/"}, "/w", "/"},
        {{"/", ".."}, "/w", "/"},
        {{"/abs", "rel"}, "/w", "/abs/rel"},
        {{"x", "/abs", "rel"}, "/w", "/abs/rel"},              // an absolute part resets
        {{"/first", "x", "/second", "y"}, "/w", "/second/y"},  // the rightmost one wins
        {{"/abs", "", ""}, "/w", "/abs"},
        {{"/abs/", "..", "..", "b"}, "/w", "/b"},
        {{"a"}, "/", "/a"},
        {{"a"}, "/w/", "/w/a"},
        {{"a"}, "", "/a"},  // an empty working directory is joined as it is
        {{}, "", "."},      // and alone stays empty, normalised
        {{"a/b", "../c"}, "w", "w/a/c"},
        {{"..", "x"}, "w", "x"},
        {{"../../x"}, "w", "../x"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.parts) + " in " + r.cwd);
        EXPECT_EQ(path::resolve(r.parts, r.cwd), r.expected);
        EXPECT_EQ(resolve_by_prepending(r.parts, r.cwd), r.expected);
    }
}

// Random lists over the parts that matter (empty, dots, absolute, trailing and repeated
// slashes) answer as the prepending rule does.
TEST(PathResolve, AgreesWithThePrependingRule) {
    const std::vector<std::string> pieces = {"",   "a",  "bc", ".",   "..",   "/",      "/x",
                                             "y/", "//", "./", "../", "p//q", "/r/../s"};
    const std::vector<std::string> cwds = {"/", "/w", "/w/v/", "", "rel"};
    std::mt19937 rng(19);
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> parts(rng() % 8);
        for (auto& p : parts) p = pieces[rng() % pieces.size()];
        const std::string& cwd = cwds[rng() % cwds.size()];
        ASSERT_EQ(path::resolve(parts, cwd), resolve_by_prepending(parts, cwd))
            << testing::PrintToString(parts) << " in " << cwd;
    }
}

// Two million one-letter parts, the most a body under the bridge's limit can hold of them:
// each was once copied again for every part to its left, minutes of work. The bound is
// generous; the work is a fraction of a second.
TEST(PathResolve, MillionsOfPartsTakeLinearTime) {
    const std::vector<std::string> parts(2'000'000, "a");
    const auto start = std::chrono::steady_clock::now();
    const std::string out = path::resolve(parts, "/w");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(out.size(), 2 + 2 * parts.size());
    EXPECT_TRUE(out.starts_with("/w/a/a/") && out.ends_with("/a/a"));
    EXPECT_LT(took, std::chrono::seconds(10));

    std::vector<std::string> mixed = {"/b"};
    for (int i = 0; i < 400'000; ++i) mixed.insert(mixed.end(), {"a", "", "..", "c/", ".."});
    EXPECT_EQ(path::resolve(mixed, "/w"), "/b");
}

TEST(PathJoinNormalize, Table) {
    struct Row {
        std::string in;
        std::string normalized;
    };
    const Row rows[] = {
        {"", "."},
        {"/", "/"},
        {"//", "/"},
        {"a/", "a/"},
        {"a//b", "a/b"},
        {"./a", "a"},
        {"a/..", "."},
        {"a/../", "./"},
        {"/..", "/"},
        {"/../a/", "/a/"},
        {"../a", "../a"},
        {"a/../../b", "../b"},
        {"/a/./b/", "/a/b/"},
        {"..//..", "../.."},
    };
    for (const auto& r : rows) EXPECT_EQ(path::normalize(r.in), r.normalized) << r.in;
    EXPECT_EQ(path::join({}), ".");
    EXPECT_EQ(path::join({"", ""}), ".");
    EXPECT_EQ(path::join({"/a", "", "b/", "../c/"}), "/a/c/");
    EXPECT_EQ(path::join({"a", "/b"}), "a/b");
}

}  // namespace
