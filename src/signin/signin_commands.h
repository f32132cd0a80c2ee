#pragma once
// The sign-in page commands: the shared sign-in's state, handing the page's sign-in to it,
// and signing out everywhere (optionally showing this program's start page signed out).

#include <array>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "command.h"

namespace velun::signin {

void cmd_signin_state(fw::Request& r);
void cmd_signin_mint(fw::Request& r);
void cmd_signin_share(fw::Request& r);
void cmd_signin_forget(fw::Request& r);
void cmd_signin_forget_here(fw::Request& r);

// The state command waits for the secret store on the event-loop thread; the others wait
// for their blocking job (lock, store, platform) on a worker.
inline constexpr std::array SIGNIN_COMMANDS = {
    core::Command{"velun_signin_state", core::Runs::EventLoopThread, cmd_signin_state},
    core::Command{"velun_signin_mint", core::Runs::Worker, cmd_signin_mint},
    core::Command{"velun_signin_share", core::Runs::Worker, cmd_signin_share},
    core::Command{"velun_signin_forget", core::Runs::Worker, cmd_signin_forget},
    core::Command{"velun_signin_forget_here", core::Runs::Worker, cmd_signin_forget_here},
};

[[nodiscard]] std::span<const core::Command> signin_commands();

// Runs a blocking job on the blocking pool and waits for it: its result, or "worker" when it
// ends without one (it threw, or it was dropped unrun). Every way out gives one result, so
// the command answers exactly once.
[[nodiscard]] std::expected<bool, std::string> run_signin_job(
    std::function<std::expected<bool, std::string>()> job) noexcept;

// Signs out everywhere on the blocking pool and waits for it: whether a record existed, or
// the job's code word ("worker" when the job ended without a result). With sharing off,
// false at once and nothing is touched.
[[nodiscard]] std::expected<bool, std::string> forget_shared_signin_async();

}  // namespace velun::signin
