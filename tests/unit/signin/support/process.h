#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velun::signin::testing {

// The path of the running test binary, for starting it again in a helper mode.
[[nodiscard]] std::string self_exe();

// Starts `argv` (searched on PATH) with the current environment plus `extra_env`
// ("NAME=value"). With `stdin_text`, that text is written to its standard input, which is
// then closed. Aborts the test binary when the program cannot be started.
[[nodiscard]] pid_t spawn(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extra_env = {},
                          const std::optional<std::string>& stdin_text = std::nullopt);

// Waits for `pid` up to `limit`; its exit status, or none when it did not end in time (it is
// then killed) or ended by a signal.
[[nodiscard]] std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit);

// Stops a child: SIGTERM, then SIGKILL when it does not end within a second.
void stop_process(pid_t pid);

struct RunResult {
    int exit_code = -1;
    std::string out;
};

// Runs a program to its end (bounded by `limit`) and collects its standard output.
[[nodiscard]] RunResult run_capture(const std::vector<std::string>& argv,
                                    const std::optional<std::string>& stdin_text = std::nullopt,
                                    std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace velun::signin::testing
