#pragma once
// Child processes of the shell: started without a shell, each argument one argv entry, and
// always collected, so none is left a zombie.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velun::core {

// How a child's standard streams are set up. Input is always inherited.
enum class Streams {
    Inherit,      // output and error inherited
    OutputQuiet,  // output and error to the null device
};

// A started child process. Its owner waits for it, unless it hands it to a background reaper.
class Child {
  public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { (void)wait(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;

    // Waits for the child to end; its wait status, or nothing when it cannot be collected.
    std::optional<int> wait();
    // Waits at most `limit` for the child to end. Ended: it has been collected (or cannot be);
    // TimedOut: it still runs and stays owned, so kill() and wait() still collect it.
    enum class WaitEnd { Ended, TimedOut };
    [[nodiscard]] WaitEnd wait_for(std::chrono::milliseconds limit);
    // Ends the child at once (SIGKILL); its owner still collects it.
    void kill();
    // Lets the child run on and collects its exit on a detached thread.
    void reap_in_background() &&;

  private:
    pid_t pid_;
};

// Starts args[0] (looked up on the search path unless it holds a '/') with args as its
// arguments. Environment and working directory are inherited; descriptors beyond the standard
// streams are not, and the child starts with no blocked signal and SIGPIPE at its default.
// Fails with the errno of the failed start.
[[nodiscard]] std::expected<Child, int> spawn(const std::vector<std::string>& args,
                                              Streams streams);

struct CaptureOptions {
    // The child is killed when it has not ended and closed its output by then.
    std::chrono::milliseconds time_limit{10'000};
    // Variables set (or replaced) in the child's environment; the rest is inherited.
    std::vector<std::pair<std::string, std::string>> env;
};

struct Captured {
    std::string out;  // standard output, as bytes
    std::string err;  // standard error, as bytes
    int status = 0;   // wait status
};

// Runs args[0] like spawn(), with standard input from the null device, and collects its
// output and error (read side by side, so neither pipe can fill and stall the child). Fails
// with the system's error text when it cannot be started, or "timed out" after the limit.
[[nodiscard]] std::expected<Captured, std::string> run_capture(const std::vector<std::string>& args,
                                                               const CaptureOptions& options);

}  // namespace velun::core
