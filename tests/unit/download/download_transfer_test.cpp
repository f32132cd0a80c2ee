#include "download_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../shell/env_guard.h"

namespace velun::core {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh temporary directory as TMPDIR for each test.
class Transfer : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/download-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        tmp_ = tmpl;
        env_.set("TMPDIR", tmp_.string());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(tmp_, ec);
    }

    std::expected<std::string, std::string> begin(std::string_view name, std::uint64_t total = 0) {
        return begin_download(mu_, slot_, SUDRIM_DOWNLOAD_DIR, name, total);
    }
    std::expected<ChunkProgress, std::string> chunk(std::string_view data) {
        return append_chunk(mu_, slot_, data);
    }
    fs::path dir() const { return tmp_ / "velun-sudrim"; }

    EnvGuard env_;
    fs::path tmp_;
    std::mutex mu_;
    DownloadSlot slot_;
};

TEST(TempDir, TmpdirAsItStandsElseTmp) {
    EnvGuard env;
    env.unset("TMPDIR");
    EXPECT_EQ(temp_dir(), fs::path("/tmp"));
    env.set("TMPDIR", "/var/tmp/");
    EXPECT_EQ(temp_dir(), fs::path("/var/tmp/"));
    EXPECT_EQ(temp_dir() / UPDATE_DOWNLOAD_DIR / "Setup.AppImage",
              fs::path("/var/tmp/velun-update/Setup.AppImage"));
}

TEST_F(Transfer, BeginCreatesTheEmptyFileAndChunksAppend) {
    auto path = begin("../x/Setup.AppImage", 7);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (dir() / "Setup.AppImage").string());
    EXPECT_EQ(fs::file_size(*path), 0u);
    EXPECT_EQ(slot_.total, 7u);

    struct Step {
        const char* data;
        std::uint64_t received;
    } steps[] = {{"QUJD", 3}, {"REVGRw==", 7}, {"", 7}, {"SA", 8}};
    for (const auto& s : steps) {
        auto got = chunk(s.data);
        ASSERT_TRUE(got) << s.data << ": " << got.error();
        EXPECT_EQ(got->received, s.received) << s.data;
        EXPECT_EQ(got->total, 7u);
    }
    EXPECT_EQ(read_file(*path), "ABCDEFGH");  // received may pass the announced total

    struct stat st {};
    ASSERT_EQ(::stat(dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755 & ~static_cast<unsigned>(::umask(::umask(0))));
}

TEST_F(Transfer, ANewBeginForgetsTheOldFileAndTheSameNameTruncates) {
    auto first = begin("a.deb");
    ASSERT_TRUE(first);
    ASSERT_TRUE(chunk("QUJD"));
    auto second = begin("b.deb");
    ASSERT_TRUE(second);
    EXPECT_EQ(slot_.received, 0u);
    ASSERT_TRUE(chunk("WFla"));
    EXPECT_EQ(read_file(*first), "ABC");
    EXPECT_EQ(read_file(*second), "XYZ");
    ASSERT_TRUE(begin("b.deb"));
    EXPECT_EQ(fs::file_size(*second), 0u);
}

TEST_F(Transfer, RefusalsLeaveTheSlotAsItWas) {
    EXPECT_EQ(chunk("QUJD").error(), "no download in progress");
    for (auto [name, text] :
         {std::pair{"setup", "unsupported installer kind"}, std::pair{"/", "bad installer name"}}) {
        EXPECT_EQ(begin(name).error(), text);
        EXPECT_FALSE(fs::exists(dir())) << "a refused name creates nothing";
    }
    auto path = begin("t.exe");
    ASSERT_TRUE(path);
    ASSERT_TRUE(chunk("QUJD"));
    EXPECT_EQ(chunk("QUJD*").error(), "bad base64");
    EXPECT_EQ(slot_.received, 3u);

    fs::remove(*path);  // behind the shell's back
    EXPECT_EQ(chunk("QUJD").error(), "No such file or directory");
    EXPECT_EQ(slot_.received, 3u);
    EXPECT_FALSE(fs::exists(*path)) << "a chunk never creates the file";
}

TEST_F(Transfer, CancelDeletesAndEmpties) {
    cancel_download(mu_, slot_);  // idle: nothing to do
    auto path = begin("t.deb", 9);
    ASSERT_TRUE(path);
    ASSERT_TRUE(chunk("QUJD"));
    cancel_download(mu_, slot_);
    EXPECT_FALSE(fs::exists(*path));
    EXPECT_FALSE(slot_.path);
    EXPECT_EQ(slot_.total, 0u);
    EXPECT_EQ(slot_.received, 0u);
    EXPECT_EQ(chunk("QUJD").error(), "no download in progress");
}

TEST_F(Transfer, TakeLeavesTheSlotIdleWithItsCounters) {
    ASSERT_TRUE(begin("t.deb", 3));
    ASSERT_TRUE(chunk("QUJD"));
    DownloadSlot taken = take_slot(mu_, slot_);
    ASSERT_TRUE(taken.path);
    EXPECT_EQ(taken.received, 3u);
    EXPECT_EQ(taken.total, 3u);
    EXPECT_FALSE(slot_.path);
    EXPECT_EQ(slot_.received, 3u);
    EXPECT_EQ(chunk("QUJD").error(), "no download in progress");
    EXPECT_EQ(size_on_disk(*taken.path), 3u);
}

// The directory's name is fixed and the temporary directory shared: whatever another user
// could have put there first is refused.
TEST_F(Transfer, AnUnsafeDownloadDirectoryIsRefused) {
    const fs::path elsewhere = tmp_ / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms(0755));

    fs::create_directory_symlink(elsewhere, dir());
    EXPECT_EQ(begin("t.deb").error(),
              "refusing the download directory " + dir().string() + ": it is a symbolic link");
    fs::remove(dir());

    std::ofstream(dir()).put('x');
    EXPECT_EQ(begin("t.deb").error(),
              "refusing the download directory " + dir().string() + ": it is not a directory");
    fs::remove(dir());

    fs::create_directory(dir());
    for (auto mode : {0775, 0757, 0777}) {
        fs::permissions(dir(), fs::perms(mode));
        EXPECT_EQ(begin("t.deb").error(),
                  "refusing the download directory " + dir().string() + ": others can write to it")
            << std::oct << mode;
    }
    fs::permissions(dir(), fs::perms(0700));
    EXPECT_TRUE(begin("t.deb"));

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir().c_str(), 65534, 65534), 0);
        fs::permissions(dir(), fs::perms(0755));
        EXPECT_EQ(begin("t.deb").error(), "refusing the download directory " + dir().string() +
                                              ": it belongs to another user");
    }
    EXPECT_FALSE(fs::exists(elsewhere / "t.deb"));
}

TEST_F(Transfer, FilesAreNeverOpenedThroughALink) {
    fs::create_directory(dir());
    fs::permissions(dir(), fs::perms(0700));
    const fs::path target = tmp_ / "target";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, dir() / "t.deb");
    EXPECT_EQ(begin("t.deb").error(), "Too many levels of symbolic links");
    EXPECT_EQ(read_file(target), "keep");

    fs::remove(dir() / "t.deb");
    ASSERT_TRUE(begin("t.deb"));
    fs::remove(dir() / "t.deb");
    fs::create_symlink(target, dir() / "t.deb");
    EXPECT_EQ(chunk("QUJD").error(), "Too many levels of symbolic links");
    EXPECT_EQ(read_file(target), "keep");
}

}  // namespace
}  // namespace velun::core
