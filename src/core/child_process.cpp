#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "base/unique_fd.h"

extern char** environ;

namespace velun::core {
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

void Child::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

std::optional<int> Child::wait() {
    if (pid_ <= 0) return std::nullopt;
    const pid_t pid = std::exchange(pid_, -1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return status;
}

Child::WaitEnd Child::wait_for(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return WaitEnd::Ended;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Short naps at first, as most children end quickly, then at most 50 ms.
    auto nap = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_ || (got < 0 && errno != EINTR)) {
            pid_ = -1;
            return WaitEnd::Ended;
        }
        if (got == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return WaitEnd::TimedOut;
            std::this_thread::sleep_for(nap);
            nap = std::min(nap * 2, std::chrono::milliseconds(50));
        }
    }
}

// Lets the child run on and collects its exit on a detached thread, so that it never stays
// a zombie. Why a thread: waiting for this one pid takes no other process's exit (GLib's
// child watches keep theirs), needs no main loop (unit tests and a loop that is busy
// still reap), avoids forking the large multithreaded GTK process for a double fork, and
// keeps posix_spawnp's exact error for a failed start. The thread lives as long as the
// child: a moment for spd-say, which returns once the speech server has the text; the whole
// run of a launched program or installer, asleep in waitpid.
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
        // Waiting here instead would block the caller for the child's whole run.
    }
}

namespace {

// Sets up the child's descriptors beyond what every child gets; 0 or an errno.
using StreamSetup = int (*)(posix_spawn_file_actions_t*, const void*);

std::expected<Child, int> spawn_with(const std::vector<std::string>& args, StreamSetup setup,
                                     const void* data, char* const* envp) {
    if (args.empty()) return std::unexpected(EINVAL);

    FileActions actions;
    SpawnAttr attr;
    if (!actions.ok() || !attr.ok()) return std::unexpected(ENOMEM);
    if (setup) {
        if (int e = setup(actions.get(), data); e != 0) return std::unexpected(e);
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
    if (int e = posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(), envp); e != 0) {
        return std::unexpected(e);
    }
    return Child(pid);
}

int quiet_output(posix_spawn_file_actions_t* fa, const void*) {
    if (int e = posix_spawn_file_actions_addopen(fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        e != 0)
        return e;
    return posix_spawn_file_actions_adddup2(fa, STDOUT_FILENO, STDERR_FILENO);
}

struct CapturePipes {
    int out_w;
    int err_w;
};

int capture_streams(posix_spawn_file_actions_t* fa, const void* data) {
    const auto* p = static_cast<const CapturePipes*>(data);
    if (int e = posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        e != 0)
        return e;
    if (int e = posix_spawn_file_actions_adddup2(fa, p->out_w, STDOUT_FILENO); e != 0) return e;
    return posix_spawn_file_actions_adddup2(fa, p->err_w, STDERR_FILENO);
}

// The process's environment with `overrides` set.
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : overrides) {
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
                replaced = true;
        }
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
    return env;
}

}  // namespace

std::expected<Child, int> spawn(const std::vector<std::string>& args, Streams streams) {
    return spawn_with(args, streams == Streams::OutputQuiet ? quiet_output : nullptr, nullptr,
                      environ);
}

std::expected<Captured, std::string> run_capture(const std::vector<std::string>& args,
                                                 const CaptureOptions& options) {
    int out_fds[2];
    int err_fds[2];
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    base::UniqueFd out_r(out_fds[0]), out_w(out_fds[1]);
    if (::pipe2(err_fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    base::UniqueFd err_r(err_fds[0]), err_w(err_fds[1]);

    std::vector<std::string> env = environment_with(options.env);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const CapturePipes pipes{out_w.get(), err_w.get()};
    auto child = spawn_with(args, capture_streams, &pipes, envp.data());
    if (!child) return std::unexpected(std::system_category().message(child.error()));
    out_w.reset();
    err_w.reset();

    Captured result;
    const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
    pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_streams = 2;
    bool timed_out = false;
    char buf[16384];
    while (open_streams > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (n < 0) {
            if (errno == EINTR) continue;
            timed_out = true;  // cannot watch the pipes any more: end the child as for a time-out
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    if (timed_out) {
        child->kill();
        return std::unexpected(std::string("timed out"));
    }
    // Output has ended; the child ends with it (or right after).
    const std::optional<int> status = child->wait();
    result.status = status.value_or(-1);
    return result;
}

}  // namespace velun::core
