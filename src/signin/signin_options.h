#pragma once
// The program options that query or end the shared sign-in without opening a window.

#include <optional>
#include <span>
#include <string>

namespace velun::signin {

enum class SigninOption { State, SignOut };

// State when any argument (the program name included) is exactly "--velun-signin-state",
// else SignOut for "--velun-signout", else none.
[[nodiscard]] std::optional<SigninOption> find_signin_option(std::span<const char* const> args);

// The one line the option prints and how the process ends.
struct SigninOptionOutcome {
    bool to_stderr = false;
    std::string line;  // with its line feed
    int status = 0;
};

// Does the option's work. The sharing switch is not read.
[[nodiscard]] SigninOptionOutcome signin_option_outcome(SigninOption option);

// Does the work, prints the line and ends the process with status 0 or 2.
[[noreturn]] void run_signin_option(SigninOption option);

}  // namespace velun::signin
