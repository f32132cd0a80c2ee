#include "store/device_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace velun::signin {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void set_mtime(const std::filesystem::path& p, timespec t) {
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

timespec realtime_plus(std::chrono::seconds delta) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += delta.count();
    return now;
}

void make_foreign_lock(const std::filesystem::path& dir, const std::string& content = "4242\n") {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "device.lock") << content;
}

// The wall clock seen by the lock taker in the boundary tests.
timespec g_fake_now{};
timespec fake_clock() noexcept { return g_fake_now; }

TEST(DeviceLock, CreatesDirectoryAndFileAndReleasesOnDestruction) {
    TempDir tmp;
    const auto dir = tmp / "nested" / "signin";
    {
        auto lock = acquire_device_lock(dir, DEVICE_LOCK_TIMEOUT);
        ASSERT_TRUE(lock.has_value());
        EXPECT_TRUE(lock->held());
        EXPECT_EQ(lock->path(), dir / "device.lock");
        EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(::getpid()) + "\n");
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST(DeviceLock, NarrowsAnExistingDirectoryAndReleasesOnce) {
    TempDir tmp;
    const auto dir = tmp / "given";
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), 0755);
    auto lock = acquire_device_lock(dir, 0s);
    ASSERT_TRUE(lock.has_value());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    release_device_lock(*lock);
    EXPECT_FALSE(lock->held());
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
    // A second release, and the destructor after it, must not touch a later holder's file.
    make_foreign_lock(dir);
    release_device_lock(*lock);
    EXPECT_TRUE(std::filesystem::exists(dir / "device.lock"));
}

TEST(DeviceLock, IsNotReentrant) {
    TempDir tmp;
    auto first = acquire_device_lock(tmp.path(), 0s);
    ASSERT_TRUE(first.has_value());
    auto second = acquire_device_lock(tmp.path(), 0s);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), LockError::Busy);
    EXPECT_TRUE(first->held());
}

TEST(DeviceLock, FreshForeignLockGivesBusyAfterTheTimeoutAndStays) {
    TempDir tmp;
    make_foreign_lock(tmp.path());
    const auto start = std::chrono::steady_clock::now();
    auto lock = acquire_device_lock(tmp.path(), 300ms);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error(), LockError::Busy);
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 10s);
    EXPECT_EQ(read_file(tmp / "device.lock"), "4242\n");
}

TEST(DeviceLock, StaleBoundaryIsStrictlyMoreThanTwentySeconds) {
    struct Case {
        timespec now;  // mtime is {1'700'000'000, 0}
        bool stale;
    };
    const Case cases[] = {
        {{1'700'000'020, 0}, false},  // exactly 20 s
        {{1'700'000'020, 1}, true},   // 20 s and 1 ns
        {{1'700'000'019, 999'999'999}, false},
        {{1'700'000'021, 0}, true},
        {{1'699'999'990, 0}, false},  // modified in the future
    };
    for (const Case& c : cases) {
        TempDir tmp;
        make_foreign_lock(tmp.path());
        set_mtime(tmp / "device.lock", {1'700'000'000, 0});
        g_fake_now = c.now;
        auto lock = detail::acquire_device_lock_with_clock(tmp.path(), 0s, &fake_clock);
        EXPECT_EQ(lock.has_value(), c.stale) << c.now.tv_sec << "." << c.now.tv_nsec;
        // A stale file is replaced by ours; a fresh one is left as it was.
        EXPECT_EQ(read_file(tmp / "device.lock"),
                  c.stale ? std::to_string(::getpid()) + "\n" : std::string("4242\n"));
    }
}

TEST(DeviceLock, WithTheRealClock) {
    struct Case {
        std::chrono::seconds age;  // negative: in the future
        bool taken;
    };
    const Case cases[] = {{21s, true}, {3600s, true}, {19s, false}, {-3600s, false}};
    for (const Case& c : cases) {
        TempDir tmp;
        make_foreign_lock(tmp.path());
        set_mtime(tmp / "device.lock", realtime_plus(-c.age));
        auto lock = acquire_device_lock(tmp.path(), 100ms);
        EXPECT_EQ(lock.has_value(), c.taken) << c.age.count();
        if (!c.taken) {
            EXPECT_EQ(read_file(tmp / "device.lock"), "4242\n");
        }
    }
}

TEST(DeviceLock, StaleLockThatCannotBeRemovedStillEndsAtTheTimeout) {
    TempDir tmp;
    // A directory under the lock's name cannot be removed by unlink, whoever runs the test.
    std::filesystem::create_directory(tmp / "device.lock");
    set_mtime(tmp / "device.lock", realtime_plus(-3600s));
    const auto start = std::chrono::steady_clock::now();
    auto lock = acquire_device_lock(tmp.path(), 200ms);
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error(), LockError::Busy);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(DeviceLock, UnusableDirectoryIsAnIoError) {
    TempDir tmp;
    std::ofstream(tmp / "plain") << "x";
    std::filesystem::create_directory(tmp / "real");
    std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
    for (const auto& dir : {tmp / "plain", tmp / "plain" / "sub", tmp / "link"}) {
        auto lock = acquire_device_lock(dir, 0s);
        ASSERT_FALSE(lock.has_value()) << dir;
        EXPECT_EQ(lock.error(), LockError::Io) << dir;
    }
    EXPECT_FALSE(std::filesystem::exists(tmp / "real" / "device.lock"));
}

TEST(DeviceLock, DirectoryOfAnotherUserIsAnIoError) {
    TempDir tmp;
    const auto dir = tmp / "velun-signin-84222325";
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), 0777);
    const uid_t other = ::geteuid() == 0 ? 65534 : 0;
    if (::chown(dir.c_str(), other, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "cannot give a directory to another user here";
    }
    auto lock = acquire_device_lock(dir, 0s);
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error(), LockError::Io);
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

TEST(DeviceLock, ReleaseLeavesAFileThatReplacedOurs) {
    TempDir tmp;
    auto lock = acquire_device_lock(tmp.path(), 0s);
    ASSERT_TRUE(lock.has_value());
    // Another program judged ours stale, removed it and took the lock.
    std::filesystem::remove(tmp / "device.lock");
    make_foreign_lock(tmp.path(), "777\n");
    // Its file is younger than ours would be by then (it was judged stale after 20 s).
    set_mtime(tmp / "device.lock", realtime_plus(30s));
    release_device_lock(*lock);
    EXPECT_EQ(read_file(tmp / "device.lock"), "777\n");
}

TEST(DeviceLock, MoveKeepsOneHolder) {
    TempDir tmp;
    std::optional<DeviceLock> moved;
    {
        auto lock = acquire_device_lock(tmp.path(), 0s);
        ASSERT_TRUE(lock.has_value());
        moved.emplace(std::move(*lock));
        EXPECT_FALSE(lock->held());
    }  // the moved-from lock must not release
    EXPECT_TRUE(moved->held());
    EXPECT_TRUE(std::filesystem::exists(tmp / "device.lock"));
    moved.reset();
    EXPECT_FALSE(std::filesystem::exists(tmp / "device.lock"));
}

// Another holder of the directory's flock(2): a separate open of the directory, which
// conflicts with the release's own open even inside this process.
class ForeignDirFlock {
  public:
    explicit ForeignDirFlock(const std::filesystem::path& dir)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ForeignDirFlock(const ForeignDirFlock&) = delete;
    ForeignDirFlock& operator=(const ForeignDirFlock&) = delete;
    ~ForeignDirFlock() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] bool held() const noexcept { return held_; }
    void let_go() noexcept { ::flock(fd_, LOCK_UN); }

  private:
    int fd_;
    bool held_ = false;
};

// Runs the release on a thread; when it has not returned within `bound`, the foreign flock is
// let go (so that the test itself never hangs) and the release counts as stuck.
bool release_returns_within(DeviceLock& lock, ForeignDirFlock& foreign,
                            std::chrono::milliseconds bound) {
    auto done = std::async(std::launch::async, [&lock] { release_device_lock(lock); });
    const bool in_time = done.wait_for(bound) == std::future_status::ready;
    if (!in_time) foreign.let_go();
    done.wait();
    return in_time;
}

TEST(DeviceLock, ReleaseNeverWaitsLongForAStuckHolderOfTheDirectory) {
    TempDir tmp;
    auto lock = acquire_device_lock(tmp.path(), 0s);
    ASSERT_TRUE(lock.has_value());
    ForeignDirFlock foreign(tmp.path());
    ASSERT_TRUE(foreign.held());
    EXPECT_TRUE(release_returns_within(*lock, foreign, 5s));
    EXPECT_FALSE(lock->held());
    // Without the guard the file stays: it ages out as stale rather than risk removing a
    // file that a waiter has just put in its place.
    EXPECT_TRUE(std::filesystem::exists(tmp / "device.lock"));
    foreign.let_go();
    release_device_lock(*lock);  // released once: a second call leaves the file alone
    EXPECT_TRUE(std::filesystem::exists(tmp / "device.lock"));
    set_mtime(tmp / "device.lock", realtime_plus(-21s));
    EXPECT_TRUE(acquire_device_lock(tmp.path(), 0s).has_value());
}

TEST(DeviceLock, ReleaseWaitsOutAMomentaryHolderOfTheDirectory) {
    TempDir tmp;
    auto lock = acquire_device_lock(tmp.path(), 0s);
    ASSERT_TRUE(lock.has_value());
    ForeignDirFlock foreign(tmp.path());
    ASSERT_TRUE(foreign.held());
    // As another waiter of this library holds it: for one check-then-remove.
    auto holder = std::async(std::launch::async, [&foreign] {
        std::this_thread::sleep_for(20ms);
        foreign.let_go();
    });
    release_device_lock(*lock);
    holder.wait();
    EXPECT_FALSE(lock->held());
    EXPECT_FALSE(std::filesystem::exists(tmp / "device.lock"));
}

// Helpers run in child processes of this binary (see signin_store_main.cpp).
std::vector<pid_t> start_lock_helpers(int count, const TempDir& tmp, const std::string& timeout_ms,
                                      const std::string& hold_ms, const std::string& rounds) {
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        pids.push_back(
            testing::spawn({testing::self_exe(), "--lock-helper", (tmp / "signin").string(),
                            tmp.path().string(), timeout_ms, hold_ms, rounds}));
    }
    return pids;
}

TEST(DeviceLockAcrossProcesses, HoldersNeverOverlap) {
    TempDir tmp;
    const int processes = 6;
    auto pids = start_lock_helpers(processes, tmp, "3000", "15", "5");
    std::ofstream(tmp / "go") << "";
    for (pid_t pid : pids) EXPECT_EQ(testing::wait_exit(pid, 60s), 0) << "helper " << pid;
    // Every round of every process was inside the lock once.
    std::ifstream log(tmp / "rounds");
    int lines = 0;
    for (std::string line; std::getline(log, line);) ++lines;
    EXPECT_EQ(lines, processes * 5);
    EXPECT_FALSE(std::filesystem::exists(tmp / "signin" / "device.lock"));
}

TEST(DeviceLockAcrossProcesses, OneStaleLockGoesToOneWaiter) {
    TempDir tmp;
    make_foreign_lock(tmp / "signin");
    set_mtime(tmp / "signin" / "device.lock", realtime_plus(-3600s));
    const int processes = 8;
    auto pids = start_lock_helpers(processes, tmp, "0", "1500", "1");
    std::ofstream(tmp / "go") << "";
    int won = 0;
    for (pid_t pid : pids) {
        const auto code = testing::wait_exit(pid, 60s);
        ASSERT_TRUE(code.has_value());
        EXPECT_NE(*code, 3) << "two holders at once";
        if (*code == 0) ++won;
    }
    EXPECT_EQ(won, 1);
}

}  // namespace
}  // namespace velun::signin
