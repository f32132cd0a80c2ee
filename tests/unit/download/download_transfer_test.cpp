/*
 * Drives one DownloadSlot through its life on a real file system: begin creates an empty file,
 * chunks append decoded base64, and the slot is then cancelled, taken, or copied for an installer.
 * A taken or copied download is held by a HandedOverFile under a hidden name in the same folder,
 * beyond later calls on the slot. Its file is settled by restore, discard or keep, or else when
 * the object is destroyed. The fixture must set TMPDIR before the first begin, because the
 * download folder is found through it.
 */
#include "download_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../shell/env_guard.h"

namespace velun::core {
namespace {

namespace fs = std::filesystem;

// Ends the hand-over held in `file`, as the end of an install does.
void end(std::expected<HandedOverFile, std::string>& file) {
    // The move builds a temporary that is destroyed at the semicolon, and that destruction is what
    // settles the file. The caller's object is moved-from afterwards, so a test that still needs
    // the path copies it first. An error holds no file and is left alone.
    if (file) HandedOverFile(std::move(*file));
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh temporary directory as TMPDIR for each test.
class Transfer : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
        char tmpl[] = "/tmp/download-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        tmp_ = tmpl;
        env_.set("TMPDIR", tmp_.string());
    }
    void TearDown() override {
        // The error_code overload keeps a failed clean-up from throwing out of the test.
        std::error_code ec;
        fs::remove_all(tmp_, ec);
    }

    // A total of 0 means that no size was announced, so the later check has nothing to compare it
    // with.
    std::expected<std::string, std::string> begin(std::string_view name, std::uint64_t total = 0) {
        return begin_download(mu_, slot_, SUDRIM_DOWNLOAD_DIR, name, total);
    }
    std::expected<ChunkProgress, std::string> chunk(std::string_view data) {
        return append_chunk(mu_, slot_, data);
    }
    // Spelled out and not built from SUDRIM_DOWNLOAD_DIR, so a change to that constant fails the
    // path comparisons.
    fs::path dir() const { return tmp_ / "velun-sudrim"; }
    // Directory order is unspecified, hence the sort. Names with a leading dot are listed too, so
    // a hand-over file left behind is seen. The folder must exist, since the iterator throws
    // otherwise.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // A hand-over name for `name` in the download folder.
    void expect_handed_over(const fs::path& path, const std::string& name) const {
        EXPECT_EQ(path.parent_path(), dir());
        const std::string base = path.filename();
        EXPECT_TRUE(base.starts_with(".") && base.ends_with("-" + name)) << base;
    }

    EnvGuard env_;
    fs::path tmp_;
    std::mutex mu_;
    DownloadSlot slot_;
};

TEST(TempDir, TmpdirAsItStandsElseTmp) {
    EnvGuard env;
    // Unset first, because the machine running the tests may have its own TMPDIR.
    env.unset("TMPDIR");
    EXPECT_EQ(temp_dir(), fs::path("/tmp"));
    env.set("TMPDIR", "/var/tmp/");
    // The trailing slash counts: fs::path holds "/var/tmp/" and "/var/tmp" to be different, so
    // this shows the value is not normalised. Joining a further part adds no second slash.
    EXPECT_EQ(temp_dir(), fs::path("/var/tmp/"));
    EXPECT_EQ(temp_dir() / UPDATE_DOWNLOAD_DIR / "Setup.AppImage",
              fs::path("/var/tmp/velun-update/Setup.AppImage"));
}

TEST_F(Transfer, BeginCreatesTheEmptyFileAndChunksAppend) {
    auto path = begin("../x/Setup.AppImage", 7);
    // The streamed message is evaluated only when the assertion fails, so error() is called only
    // when there is one.
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (dir() / "Setup.AppImage").string());
    EXPECT_EQ(fs::file_size(*path), 0u);
    EXPECT_EQ(slot_.total, 7u);

    // The count is of decoded bytes, not of characters sent: "QUJD" adds 3, "REVGRw==" adds 4, the
    // empty chunk adds none, and the unpadded "SA" adds 1 to reach 8, one past the announced 7.
    // Each chunk is decoded by itself, so padding in one does not end the next.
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
    // The first file stays on disk with its bytes; a new begin only stops the slot from pointing
    // at it.
    EXPECT_EQ(read_file(*first), "ABC");
    EXPECT_EQ(read_file(*second), "XYZ");
    ASSERT_TRUE(begin("b.deb"));
    EXPECT_EQ(fs::file_size(*second), 0u);
}

TEST_F(Transfer, RefusalsLeaveTheSlotAsItWas) {
    EXPECT_EQ(chunk("QUJD").error(), "no download in progress");
    // Both names fail before any directory is made, so the order is to clean the name first and
    // touch the disk second.
    for (auto [name, text] :
         {std::pair{"setup", "unsupported installer kind"}, std::pair{"/", "bad installer name"}}) {
        EXPECT_EQ(begin(name).error(), text);
        EXPECT_FALSE(fs::exists(dir())) << "a refused name creates nothing";
    }
    auto path = begin("t.exe");
    ASSERT_TRUE(path);
    ASSERT_TRUE(chunk("QUJD"));
    // A bad byte refuses the whole chunk: the three good bytes ahead of it are not counted, and
    // received stays at 3.
    EXPECT_EQ(chunk("QUJD*").error(), "bad base64");
    EXPECT_EQ(slot_.received, 3u);

    fs::remove(*path);  // behind the shell's back
    // This is the system's text for ENOENT. An append that could create the file would succeed
    // here and leave a download without its first bytes.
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
    // Cancelling clears the counters as well as the path, unlike take_slot, which leaves them
    // readable.
    EXPECT_EQ(slot_.total, 0u);
    EXPECT_EQ(slot_.received, 0u);
    EXPECT_EQ(chunk("QUJD").error(), "no download in progress");
}

TEST_F(Transfer, TakeLeavesTheSlotIdleWithItsCounters) {
    ASSERT_TRUE(begin("t.deb", 3));
    ASSERT_TRUE(chunk("QUJD"));
    // Only the path moves out of the slot. The counters are copied to the result, and the file on
    // disk is neither renamed nor removed.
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
    // The link's target has an acceptable mode, so the refusal below can only come from the link
    // itself.
    fs::permissions(elsewhere, fs::perms(0755));

    fs::create_directory_symlink(elsewhere, dir());
    EXPECT_EQ(begin("t.deb").error(),
              "refusing the download directory " + dir().string() + ": it is a symbolic link");
    // Removes the link and not the directory behind it, which the last line of the test still
    // looks into.
    fs::remove(dir());

    std::ofstream(dir()).put('x');
    EXPECT_EQ(begin("t.deb").error(),
              "refusing the download directory " + dir().string() + ": it is not a directory");
    fs::remove(dir());

    fs::create_directory(dir());
    // Group write, other write, and both: each alone is enough for a refusal. The modes are set
    // explicitly because the umask would mask those given at creation.
    for (auto mode : {0775, 0757, 0777}) {
        fs::permissions(dir(), fs::perms(mode));
        EXPECT_EQ(begin("t.deb").error(),
                  "refusing the download directory " + dir().string() + ": others can write to it")
            << std::oct << mode;
    }
    // The same directory is accepted once the write bits are gone, so it was the mode that was
    // refused before.
    fs::permissions(dir(), fs::perms(0700));
    EXPECT_TRUE(begin("t.deb"));

    // Giving a directory away needs root, so this part is skipped for an ordinary user. Mode 0755
    // passes the write test, which leaves the owner as the one reason to refuse.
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
    // The text of ELOOP, which open gives for a link under O_NOFOLLOW. The target keeps its
    // content, so it was not truncated on the way to the error.
    EXPECT_EQ(begin("t.deb").error(), "Too many levels of symbolic links");
    EXPECT_EQ(read_file(target), "keep");

    fs::remove(dir() / "t.deb");
    ASSERT_TRUE(begin("t.deb"));
    // Swaps the file for a link after a successful begin. The chunk notices because it opens the
    // path anew, so the link check is needed at both opens.
    fs::remove(dir() / "t.deb");
    fs::create_symlink(target, dir() / "t.deb");
    EXPECT_EQ(chunk("QUJD").error(), "Too many levels of symbolic links");
    EXPECT_EQ(read_file(target), "keep");
}

TEST(CheckDownload, SizeOnDiskFirstThenTheAnnouncedTotal) {
    using C = DownloadCheck;
    // The size on disk must exist, be above zero and equal received; only then does a total other
    // than 0 matter. Size 5 with 4 received is Incomplete although the total of 4 agrees, while
    // size 4 with 4 received and a total of 5 is a SizeMismatch.
    struct Case {
        std::optional<std::uint64_t> size;
        std::uint64_t total, received;
        C expected;
    } cases[] = {
        {4, 0, 4, C::Complete},
        {4, 4, 4, C::Complete},
        {std::nullopt, 0, 0, C::Incomplete},
        {0, 0, 0, C::Incomplete},
        {3, 0, 4, C::Incomplete},
        {5, 4, 4, C::Incomplete},
        {std::nullopt, 5, 4, C::Incomplete},  // the size is checked before the total
        {4, 5, 4, C::SizeMismatch},
        {4, 3, 4, C::SizeMismatch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_download(c.size, c.total, c.received), c.expected)
            << (c.size ? std::to_string(*c.size) : "none") << " " << c.total << " " << c.received;
}

TEST_F(Transfer, ATakenDownloadIsBeyondBeginChunkAndCancel) {
    ASSERT_TRUE(begin("t.deb", 3));
    ASSERT_TRUE(chunk("QUJD"));
    auto taken = take_download(mu_, slot_);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_FALSE(slot_.path) << "the slot is idle";
    expect_handed_over(taken->path(), "t.deb");
    EXPECT_EQ(taken->download(), dir() / "t.deb");
    EXPECT_EQ(taken->total(), 3u);
    EXPECT_EQ(taken->received(), 3u);
    EXPECT_EQ(read_file(taken->path()), "ABC");

    // The swap a page could try while the installer has the file.
    EXPECT_EQ(chunk("REVG").error(), NO_DOWNLOAD);
    // The old name is free again because the taken file now has its hidden one. The new download
    // and its cancel therefore work on another file, and the installer's bytes stay "ABC".
    ASSERT_TRUE(begin("t.deb"));
    ASSERT_TRUE(chunk("REVG"));
    EXPECT_EQ(read_file(dir() / "t.deb"), "DEF");
    cancel_download(mu_, slot_);
    EXPECT_EQ(read_file(taken->path()), "ABC");

    ASSERT_TRUE(begin("t.deb"));
    ASSERT_TRUE(chunk("R0hJ"));
    // Copied now, since end() moves the object away.
    const fs::path handed = taken->path();
    end(taken);  // the install is over
    EXPECT_FALSE(fs::exists(handed));
    // With the name in use again, the old bytes are deleted and not put back over the newer
    // download.
    EXPECT_EQ(names(), std::vector<std::string>{"t.deb"}) << "the newer download survives";
    EXPECT_EQ(read_file(dir() / "t.deb"), "GHI");
}

TEST_F(Transfer, TakeOfAnIdleSlotOrAMissingFile) {
    EXPECT_EQ(take_download(mu_, slot_).error(), NO_DOWNLOAD);
    ASSERT_TRUE(begin("t.deb"));
    fs::remove(dir() / "t.deb");
    // The slot is emptied before the file is found to be missing, so a second take would report no
    // download.
    EXPECT_EQ(take_download(mu_, slot_).error(), INCOMPLETE_DOWNLOAD);
    EXPECT_FALSE(slot_.path) << "idle whatever follows";
    EXPECT_TRUE(names().empty());
}

TEST_F(Transfer, RestorePutsBackWhatNoInstallerHad) {
    // What happens while the installer holds the file, before the hand-over ends.
    enum class Then { Nothing, NewerBegin, Consumed };
    enum class End { Restore, Drop };  // an install that ends, or a job that throws or never runs
    struct Case {
        const char* name;
        Then then;
        End end;
        const char* left;  // the download's content afterwards; null when it is gone
    } cases[] = {
        {"kept", Then::Nothing, End::Restore, "ABC"},
        {"kept by a dropped job", Then::Nothing, End::Drop, "ABC"},
        {"a newer download has the name", Then::NewerBegin, End::Restore, "DEF"},
        {"a newer download, a dropped job", Then::NewerBegin, End::Drop, "DEF"},
        {"the installer deleted it", Then::Consumed, End::Restore, nullptr},
        {"the installer deleted it, then threw", Then::Consumed, End::Drop, nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(begin("t.deb"));
        ASSERT_TRUE(chunk("QUJD"));
        auto taken = take_download(mu_, slot_);
        ASSERT_TRUE(taken) << c.name;
        if (c.then == Then::NewerBegin) {
            ASSERT_TRUE(begin("t.deb"));
            ASSERT_TRUE(chunk("REVG"));
        }
        if (c.then == Then::Consumed) fs::remove(taken->path());
        // Destruction follows in either case. After an explicit restore it must leave the file in
        // place, and without one it has to do the same work itself.
        if (c.end == End::Restore) taken->restore();
        end(taken);
        // Never a hidden hand-over name left behind.
        EXPECT_EQ(names(), c.left ? std::vector<std::string>{"t.deb"} : std::vector<std::string>{})
            << c.name;
        if (c.left) {
            EXPECT_EQ(read_file(dir() / "t.deb"), c.left) << c.name;
        }
        // Clears a slot that a newer begin filled. The folder goes too, because names() is
        // compared with its whole content and a leftover would fail the next row.
        cancel_download(mu_, slot_);
        fs::remove_all(dir());
    }
}

TEST_F(Transfer, ADiscardedHandOverIsGone) {
    ASSERT_TRUE(begin("t.deb"));
    ASSERT_TRUE(chunk("QUJD"));
    auto taken = take_download(mu_, slot_);
    ASSERT_TRUE(taken);
    // Without this call, destruction would put the file back as t.deb, as the dropped job above
    // shows.
    taken->discard();
    end(taken);
    EXPECT_TRUE(names().empty());
}

TEST_F(Transfer, ACopyForTheInstallerStaysApartFromTheSlotsFile) {
    EXPECT_EQ(copy_download(mu_, slot_).error(), NO_DOWNLOAD);
    ASSERT_TRUE(begin("Setup.AppImage", 3));
    ASSERT_TRUE(chunk("QUJD"));
    auto copy = copy_download(mu_, slot_);
    ASSERT_TRUE(copy) << copy.error();
    expect_handed_over(copy->path(), "Setup.AppImage");
    EXPECT_EQ(copy->download(), dir() / "Setup.AppImage");
    EXPECT_EQ(copy->received(), 3u);
    EXPECT_EQ(read_file(copy->path()), "ABC");
    EXPECT_EQ(slot_.path, dir() / "Setup.AppImage") << "the slot keeps its download";

    // Appending would show through a hard link, so "ABC" in the copy proves that it has its own
    // bytes.
    ASSERT_TRUE(chunk("REVG"));
    EXPECT_EQ(read_file(dir() / "Setup.AppImage"), "ABCDEF");
    ASSERT_TRUE(begin("Setup.AppImage"));
    EXPECT_EQ(read_file(copy->path()), "ABC") << "neither a chunk nor a begin reaches the copy";

    // Kept for an installer that outlives the shell; removed when nothing was started.
    const fs::path kept = copy->path();
    // Tells destruction to leave the file alone; the second copy goes without it and is removed.
    copy->keep();
    end(copy);
    // The slot's file is empty since the last begin and the copy still succeeds: copying does not
    // judge whether a download is complete. The kept file still exists, so this one needs a
    // different name.
    auto again = copy_download(mu_, slot_);
    ASSERT_TRUE(again);
    const fs::path dropped = again->path();
    EXPECT_NE(dropped, kept);
    end(again);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(dropped));

    fs::remove(dir() / "Setup.AppImage");
    EXPECT_EQ(copy_download(mu_, slot_).error(), INCOMPLETE_DOWNLOAD);
}

}  // namespace
}  // namespace velun::core
