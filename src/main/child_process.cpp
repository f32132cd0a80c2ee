#include "main/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace velun::shell {
namespace {

// posix_spawn's file actions, destroyed with their owner.
class FileActions {
  public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&fa_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &fa_; }

  private:
    posix_spawn_file_actions_t fa_{};
    bool ok_ = false;
};

// posix_spawn's attributes, destroyed with their owner.
class SpawnAttr {
  public:
    SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttr() {
        if (ok_) posix_spawnattr_destroy(&attr_);
    }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

  private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

}  // namespace

Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

std::optional<int> Child::wait() {
    if (pid_ <= 0) return std::nullopt;
    const pid_t pid = std::exchange(pid_, -1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return status;
}


// Lets the child run on and collects its exit on a detached thread, so that it never stays
// a zombie. Why a thread: waiting for this one pid takes no other process's exit (GLib's
// child watches keep theirs), needs no main loop (unit tests and a loop that is busy
// still reap), avoids forking the large multithreaded GTK process for a double fork, and
// keeps posix_spawnp's exact error for a failed start. The thread lives only as long as
// spd-say, which returns as soon as it has handed the text to the speech server.
void Child::reap_in_background() && {
    if (pid_ <= 0) return;
    const pid_t pid = std::exchange(pid_, -1);
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started: the child is collected only when the process ends.
        // Waiting here instead would block the main loop for the whole utterance.
    }
}


std::expected<Child, int> spawn(const std::vector<std::string>& args, Streams streams) {
    if (args.empty()) return std::unexpected(EINVAL);

    FileActions actions;
    SpawnAttr attr;
    if (!actions.ok() || !attr.ok()) return std::unexpected(ENOMEM);
    if (streams == Streams::OutputQuiet) {
        if (int e = posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null",
                                                     O_WRONLY, 0);
            e != 0) {
            return std::unexpected(e);
        }
        if (int e = posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
            e != 0) {
            return std::unexpected(e);
        }
    }
    // The shell holds sockets and files of the web view; a helper has no business with them.
    if (int e = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
        e != 0) {
        return std::unexpected(e);
    }

    // A child starts with no blocked signals and with SIGPIPE at its default, whatever the
    // toolkit did to the shell's own thread.
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(attr.get(), &empty);
    posix_spawnattr_setsigdefault(attr.get(), &defaults);
    posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (int e = posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(), environ);
        e != 0) {
        return std::unexpected(e);
    }
    return Child(pid);
}


}  // namespace velun::shell
