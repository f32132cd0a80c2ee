/*
 * Exercises the reader, the writer and the clock of the signed-out-at stamp through real files in
 * a fresh temporary directory. The two helpers bypass the code under test, so reading is checked
 * against raw bytes put there by hand, and writing against the raw bytes left behind. The reader
 * must give 0 for whatever it rejects, and the writer must leave a decimal line later than the old
 * stamp until the largest 64-bit value is reached.
 */
#include "store/stamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "support/temp_dir.h"

namespace velun::signin {
namespace {

using testing::TempDir;
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

void write_stamp_file(const std::filesystem::path& dir, const std::string& text) {
    std::ofstream(dir / "signed-out-at", std::ios::binary) << text;
}

std::string read_stamp_file(const std::filesystem::path& dir) {
    std::ifstream in(dir / "signed-out-at", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ReadSignedOutAt, ParsesTheFileText) {
    struct Case {
        std::string text;
        std::int64_t value;
    };
    // Some literals are split where the next digit would be taken into the escape: \xA0 and 42 in
    // one literal would be a single hex escape. The case with an embedded null passes its length
    // of 3, since a plain C string would end after the 4.
    const Case cases[] = {
        {"42\n", 42},
        {"  42 \n", 42},
        {"\t42\r\n", 42},
        {"\xC2\xA0"
         "42\xE2\x80\x83",
         42},  // no-break space and em space are white space too
        {"+7", 7},
        {"-17\n", -17},
        {"0", 0},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", 0},  // one past the largest value
        {"-9223372036854775809", 0},
        {"99999999999999999999999", 0},
        {"", 0},
        {"   \n", 0},
        {"+", 0},
        {"-", 0},
        {"12a", 0},
        {"4 2", 0},
        {"0x10", 0},
        {"1.5", 0},
        {"++1", 0},
        {"\xff"
         "42",
         0},  // not UTF-8
        {std::string("4\0"
                     "2",
                     3),
         0},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        write_stamp_file(tmp.path(), c.text);
        EXPECT_EQ(read_signed_out_at(tmp.path()), c.value) << "text: " << c.text;
    }
}

TEST(ReadSignedOutAt, UnreadablePlacesReadAsZero) {
    TempDir tmp;
    EXPECT_EQ(read_signed_out_at(tmp.path()), 0);            // no file
    EXPECT_EQ(read_signed_out_at(tmp / "missing"), 0);       // no directory
    EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));  // and it made none

    const auto real = tmp / "real";
    std::filesystem::create_directory(real);
    write_stamp_file(real, "42\n");
    std::filesystem::create_directory_symlink(real, tmp / "link");
    EXPECT_EQ(read_signed_out_at(real), 42);
    EXPECT_EQ(read_signed_out_at(tmp / "link"), 0);  // a linked directory is not used

    const auto linked_file = tmp / "linked-file";
    std::filesystem::create_directory(linked_file);
    // Here the directory is real and only the file is a link, to a stamp that reads as 42
    // directly, so the expected 0 shows that the link itself is refused.
    std::filesystem::create_symlink(real / "signed-out-at", linked_file / "signed-out-at");
    EXPECT_EQ(read_signed_out_at(linked_file), 0);

    const auto fifo = tmp / "fifo";
    std::filesystem::create_directory(fifo);
    ASSERT_EQ(::mkfifo((fifo / "signed-out-at").c_str(), 0600), 0);
    EXPECT_EQ(read_signed_out_at(fifo), 0);  // returns at once instead of waiting for a writer

    const auto big = tmp / "big";
    std::filesystem::create_directory(big);
    // White space before the number is allowed, so this text would read as 42 if all 100002 bytes
    // were taken in; the expected 0 pins down a size limit.
    write_stamp_file(big, std::string(100000, ' ') + "42");
    EXPECT_EQ(read_signed_out_at(big), 0);
}

TEST(ReadSignedOutAt, DirectoryOfAnotherUserReadsAsZero) {
    TempDir tmp;
    const auto dir = tmp / "foreign";
    std::filesystem::create_directory(dir);
    write_stamp_file(dir, "42\n");
    // Root picks 65534 and everyone else picks root, so the new owner is never the current user.
    // Giving a directory away normally needs privilege, so an ordinary run ends in the skip below.
    const uid_t other = ::geteuid() == 0 ? 65534 : 0;
    if (::chown(dir.c_str(), other, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "cannot give a directory to another user here";
    }
    EXPECT_EQ(read_signed_out_at(dir), 0);
}

TEST(WriteSignedOutAt, WritesTheClockAsDecimalLine) {
    TempDir tmp;
    const auto dir = tmp / "a" / "b";
    const std::int64_t before = now_millis();
    write_signed_out_at(dir);
    const std::int64_t after = now_millis();
    const std::string text = read_stamp_file(dir);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::int64_t stamp = std::stoll(text);
    EXPECT_EQ(text, std::to_string(stamp) + "\n");
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(read_signed_out_at(dir), stamp);
}

TEST(WriteSignedOutAt, AlwaysGrowsAndStaysAtTheLargestValue) {
    struct Case {
        std::string stored;
        std::string written;  // empty: "the clock"
    };
    // One day ahead in milliseconds, so the clock alone would move the stamp back and the writer
    // must store the old value plus 1. For -5, and for garbage, which reads as 0, the clock is
    // already larger and wins.
    const std::int64_t ahead = now_millis() + 86'400'000;
    const Case cases[] = {
        {std::to_string(ahead) + "\n", std::to_string(ahead + 1) + "\n"},
        {"9223372036854775806\n", "9223372036854775807\n"},
        {"9223372036854775807\n", "9223372036854775807\n"},  // no later stamp exists
        {"-5\n", ""},
        {"garbage", ""},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        write_stamp_file(tmp.path(), c.stored);
        const std::int64_t before = now_millis();
        write_signed_out_at(tmp.path());
        if (c.written.empty()) {
            EXPECT_GE(read_signed_out_at(tmp.path()), before) << c.stored;
        } else {
            EXPECT_EQ(read_stamp_file(tmp.path()), c.written) << c.stored;
        }
    }
}

TEST(WriteSignedOutAt, TruncatesALongerOldText) {
    TempDir tmp;
    // A current clock value takes 13 digits and a newline, so this old line is longer. Leftover
    // blanks would still parse, which is why the raw text is compared.
    write_stamp_file(tmp.path(), "1                                                         \n");
    write_signed_out_at(tmp.path());
    const std::string text = read_stamp_file(tmp.path());
    EXPECT_EQ(text, std::to_string(read_signed_out_at(tmp.path())) + "\n");
}

TEST(WriteSignedOutAt, NeverWritesThroughALink) {
    TempDir tmp;
    const auto target = tmp / "elsewhere";
    std::ofstream(target) << "keep";
    const auto dir = tmp / "dir";
    std::filesystem::create_directory(dir);
    std::filesystem::create_symlink(target, dir / "signed-out-at");
    write_signed_out_at(dir);
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

TEST(NowMillis, MatchesTheWallClock) {
    timespec a{};
    ::clock_gettime(CLOCK_REALTIME, &a);
    const std::int64_t now = now_millis();
    timespec b{};
    ::clock_gettime(CLOCK_REALTIME, &b);
    // Integer division drops the part below a millisecond on both bounds, as 1,999,999 ns becomes
    // 1 ms, so a clock that rounded up could land above the upper bound.
    EXPECT_GE(now, a.tv_sec * 1000 + a.tv_nsec / 1'000'000);
    EXPECT_LE(now, b.tv_sec * 1000 + b.tv_nsec / 1'000'000);
}

}  // namespace
}  // namespace velun::signin
