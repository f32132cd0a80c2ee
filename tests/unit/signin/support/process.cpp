/*
 * Starts child programs with fork and exec, optionally feeding their standard input and capturing
 * their output, and waits for them under a time limit. spawn and run_capture share spawn_with, and
 * children are reaped in wait_exit, also on behalf of stop_process and run_capture. Once that has
 * happened the pid must not be used again, since the system may give it to another process.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace velun::signin::testing {
namespace {

using Clock = std::chrono::steady_clock;

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

pid_t spawn_with(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                 const std::optional<std::string>& stdin_text, int* out_fd) {
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the started program, while the dup2 copies
    // stay open. An inherited write end of its own input pipe would keep the child from ever
    // seeing end of file.
    if (stdin_text && ::pipe2(in_pipe, O_CLOEXEC) != 0) std::abort();
    if (out_fd && ::pipe2(out_pipe, O_CLOEXEC) != 0) std::abort();

    // Everything the child needs is prepared before fork: the test binary has threads.
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
    for (const auto& kv : extra_env) {
        // The name keeps its equals sign, so HOME=/x replaces an old HOME entry but leaves
        // HOMEPAGE alone.
        const auto name = kv.substr(0, kv.find('=') + 1);
        std::erase_if(env_store, [&](const std::string& e) { return e.starts_with(name); });
        env_store.push_back(kv);
    }
    std::vector<char*> envp;
    // Pointers are taken only once env_store is complete, because adding entries can move the
    // strings.
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    // If exec fails, the child leaves with 127, which the parent sees as an ordinary exit status.
    if (pid == 0) {
        if (stdin_text) ::dup2(in_pipe[0], STDIN_FILENO);
        if (out_fd) ::dup2(out_pipe[1], STDOUT_FILENO);
        ::execvpe(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    if (stdin_text) {
        ::close(in_pipe[0]);
        write_all(in_pipe[1], *stdin_text);
        ::close(in_pipe[1]);
    }
    // The parent's write end must go, or reading would never reach end of file after the child
    // exits.
    if (out_fd) {
        ::close(out_pipe[1]);
        *out_fd = out_pipe[0];
    }
    return pid;
}

}  // namespace

std::string self_exe() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) std::abort();
    return std::string(buf, static_cast<std::size_t>(n));
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const std::optional<std::string>& stdin_text) {
    return spawn_with(argv, extra_env, stdin_text, nullptr);
}

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return std::nullopt;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void stop_process(pid_t pid) {
    // kill with 0 or -1 would signal a whole set of processes, and -1 is the fixture's mark for no
    // child.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!wait_exit(pid, std::chrono::seconds(1)).has_value()) {
        // wait_exit has killed and reaped it already when it did not end in time.
    }
}

RunResult run_capture(const std::vector<std::string>& argv,
                      const std::optional<std::string>& stdin_text,
                      std::chrono::milliseconds limit) {
    int fd = -1;
    const pid_t pid = spawn_with(argv, {}, stdin_text, &fd);
    RunResult result;
    const auto deadline = Clock::now() + limit;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Recomputed on every pass, so a program that keeps writing cannot stretch the limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The output can close just before the program exits, so at least 100 ms are granted even with
    // the limit used up. A kill or a signal gives -1.
    result.exit_code = wait_exit(pid, std::max(left, std::chrono::milliseconds(100))).value_or(-1);
    return result;
}

}  // namespace velun::signin::testing
