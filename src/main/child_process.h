#pragma once
// Child processes of the shell: started without a shell, each argument one argv entry, and
// always collected, so none is left a zombie.

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velun::shell {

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
    // Lets the child run on and collects its exit on a detached thread.
    void reap_in_background() &&;

  private:
    pid_t pid_;
};

// Starts args[0] (looked up on the search path unless it holds a '/') with args as its
// arguments. Environment and working directory are inherited; descriptors beyond the standard
// streams are not, and the child starts with no blocked signal and SIGPIPE at its default.
// Fails with the errno of the failed start.
[[nodiscard]] std::expected<Child, int> spawn(const std::vector<std::string>& args, Streams streams);

}  // namespace velun::shell
