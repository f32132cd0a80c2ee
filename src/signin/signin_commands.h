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

// The state command waits for the secret store on the event-loop thread; the others hand
// their blocking job (lock, store, platform) to the blocking pool and answer when it ends.
inline constexpr std::array SIGNIN_COMMANDS = {
    core::Command{"velun_signin_state", core::Runs::EventLoopThread, cmd_signin_state},
    core::Command{"velun_signin_mint", core::Runs::AsyncWorker, cmd_signin_mint},
    core::Command{"velun_signin_share", core::Runs::AsyncWorker, cmd_signin_share},
    core::Command{"velun_signin_forget", core::Runs::AsyncWorker, cmd_signin_forget},
    core::Command{"velun_signin_forget_here", core::Runs::AsyncWorker, cmd_signin_forget_here},
};

[[nodiscard]] std::span<const core::Command> signin_commands();

using JobResult = std::expected<bool, std::string>;
using JobDone = std::function<void(const JobResult&)>;

// Runs a blocking job on the blocking pool; `done` then gets its result on that pool's
// thread, or "worker" when the job ends without one (it threw, or it was dropped unrun).
// `done` runs exactly once on every path, so a command answers exactly once; no worker of
// the async pool waits meanwhile.
void run_signin_job(std::function<JobResult()> job, JobDone done) noexcept;

// Signs out everywhere on the blocking pool; `done` gets whether a record existed, or the
// job's code word ("worker" when it ended without a result). With sharing off, false at
// once, and nothing is touched.
void forget_shared_signin_async(JobDone done) noexcept;

}  // namespace velun::signin
