#include "store/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "base/write_all.h"
#include "store/signin_dir.h"

namespace velun::signin {
namespace {

const char* const kLockName = DEVICE_LOCK_NAME.data();

timespec realtime_now() noexcept {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

bool same_file(const struct stat& st, dev_t dev, ino_t ino, timespec mtime) noexcept {
    return st.st_dev == dev && st.st_ino == ino && st.st_mtim.tv_sec == mtime.tv_sec &&
           st.st_mtim.tv_nsec == mtime.tv_nsec;
}

// How long a release waits for the directory's guard. Holders of this library keep it for a
// stat and an unlink; anything longer is a stuck or stopped program, and the release must not
// hang behind it.
constexpr std::chrono::milliseconds RELEASE_GUARD_WAIT = 300ms;
constexpr std::chrono::milliseconds RELEASE_GUARD_POLL = 5ms;

// Holds flock(2) on the sign-in directory for a check-then-remove of device.lock, so that
// of several waiters of this library only one can judge and remove a given file. Never
// waited for without bound: the guard is only tried, again and again until `wait` is over.
class DirGuard {
  public:
    DirGuard(int dir_fd, std::chrono::milliseconds wait) noexcept : fd_(dir_fd) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                locked_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            if (std::chrono::steady_clock::now() >= until) return;
            std::this_thread::sleep_for(RELEASE_GUARD_POLL);
        }
    }
    DirGuard(const DirGuard&) = delete;
    DirGuard& operator=(const DirGuard&) = delete;
    ~DirGuard() {
        if (locked_) ::flock(fd_, LOCK_UN);
    }
    [[nodiscard]] bool locked() const noexcept { return locked_; }

  private:
    int fd_;
    bool locked_ = false;
};

enum class StaleOutcome { Removed, NotRemoved };

// Removes device.lock only if it is still the very file judged stale, and still stale. A
// busy guard is treated like a fresh lock and waited for by the caller's loop.
StaleOutcome remove_if_still_stale(int dir_fd, const struct stat& judged, detail::WallClock clock) {
    const DirGuard guard(dir_fd, 0ms);
    if (!guard.locked()) return StaleOutcome::NotRemoved;
    struct stat now_st {};
    if (::fstatat(dir_fd, kLockName, &now_st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Already gone: somebody released or removed it; try to create at once.
        return errno == ENOENT ? StaleOutcome::Removed : StaleOutcome::NotRemoved;
    }
    if (!same_file(now_st, judged.st_dev, judged.st_ino, judged.st_mtim))
        return StaleOutcome::NotRemoved;
    if (!detail::lock_is_stale(now_st.st_mtim, clock())) return StaleOutcome::NotRemoved;
    return ::unlinkat(dir_fd, kLockName, 0) == 0 ? StaleOutcome::Removed : StaleOutcome::NotRemoved;
}

void write_pid_line(int fd) noexcept {
    const std::string line = std::to_string(::getpid()) + "\n";
    // A failed write is ignored: only the file's existence counts.
    (void)base::write_all(fd, line);
}

}  // namespace

struct DeviceLockAccess {
    static DeviceLock make(std::filesystem::path path, dev_t dev, ino_t ino,
                           timespec mtime) noexcept {
        return DeviceLock(std::move(path), dev, ino, mtime);
    }
};

DeviceLock::DeviceLock(std::filesystem::path path, dev_t dev, ino_t ino, timespec mtime) noexcept
    : path_(std::move(path)), held_(true), dev_(dev), ino_(ino), mtime_(mtime) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      held_(std::exchange(other.held_, false)),
      dev_(other.dev_),
      ino_(other.ino_),
      mtime_(other.mtime_) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        release_device_lock(*this);
        path_ = std::move(other.path_);
        held_ = std::exchange(other.held_, false);
        dev_ = other.dev_;
        ino_ = other.ino_;
        mtime_ = other.mtime_;
    }
    return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

void release_device_lock(DeviceLock& lock) noexcept {
    if (!lock.held_) return;
    lock.held_ = false;
    try {
        auto dir = open_owned_dir(lock.path_.parent_path());
        if (!dir) return;
        // Without the guard a waiter could be replacing our file this very moment. Leave
        // the file then: it ages out as stale, which delays the next holder but never
        // removes another's lock.
        const DirGuard guard(dir->get(), RELEASE_GUARD_WAIT);
        if (!guard.locked()) return;
        struct stat st {};
        if (::fstatat(dir->get(), kLockName, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        // A file that is not ours means ours was judged stale and replaced: leave it.
        if (!same_file(st, lock.dev_, lock.ino_, lock.mtime_)) return;
        ::unlinkat(dir->get(), kLockName, 0);
    } catch (...) {
        // Allocation failure while releasing: the file stays and ages out as stale.
    }
}

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::nanoseconds timeout) {
    return detail::acquire_device_lock_with_clock(dir, timeout, &realtime_now);
}

namespace detail {

bool lock_is_stale(timespec mtime, timespec now) noexcept {
    if (now.tv_sec < mtime.tv_sec || (now.tv_sec == mtime.tv_sec && now.tv_nsec < mtime.tv_nsec)) {
        return false;
    }
    std::int64_t sec = static_cast<std::int64_t>(now.tv_sec) - mtime.tv_sec;
    long nsec = now.tv_nsec - mtime.tv_nsec;
    if (nsec < 0) {
        sec -= 1;
        nsec += 1'000'000'000L;
    }
    const std::int64_t limit = STALE_LOCK_AGE.count();
    return sec > limit || (sec == limit && nsec > 0);
}

std::expected<DeviceLock, LockError> acquire_device_lock_with_clock(
    const std::filesystem::path& dir, std::chrono::nanoseconds timeout, WallClock clock) {
    if (make_dirs(dir, 0777) != 0) return std::unexpected(LockError::Io);
    auto dir_fd = open_owned_dir(dir);
    if (!dir_fd) return std::unexpected(LockError::Io);
    ::fchmod(dir_fd->get(), 0700);  // A failure is ignored: the lock works all the same.

    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        base::UniqueFd fd(::openat(dir_fd->get(), kLockName,
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) {
            write_pid_line(fd.get());
            struct stat st {};
            ::fstat(fd.get(), &st);
            return DeviceLockAccess::make(dir / DEVICE_LOCK_NAME, st.st_dev, st.st_ino, st.st_mtim);
        }
        if (errno != EEXIST) return std::unexpected(LockError::Io);

        struct stat st {};
        if (::fstatat(dir_fd->get(), kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            lock_is_stale(st.st_mtim, clock())) {
            // Straight back to the attempt only after a removal; a stale file that cannot
            // be removed falls through to the time-out, so the wait stays bounded.
            if (remove_if_still_stale(dir_fd->get(), st, clock) == StaleOutcome::Removed) continue;
        }
        if (std::chrono::steady_clock::now() - start >= timeout) {
            return std::unexpected(LockError::Busy);
        }
        std::this_thread::sleep_for(LOCK_POLL_INTERVAL);
    }
}

}  // namespace detail

}  // namespace velun::signin
