#pragma once
// The page's remote-desktop engine commands. Outside the remote-desktop panel's build each one
// refuses with "not the remote-desktop app" once its arguments are taken.

#include <array>

#include "command.h"

namespace velun::remote {

void cmd_rd_start(fw::Request& r);
void cmd_rd_set_password(fw::Request& r);
void cmd_rd_new_password(fw::Request& r);
void cmd_rd_info(fw::Request& r);

// Each holds its worker while its child runs: systemctl, the pkexec authorization (which
// waits for the user) or the engine.
inline constexpr std::array REMOTE_COMMANDS = {
    core::Command{"velun_rd_start", core::Runs::AsyncWorker, cmd_rd_start},
    core::Command{"velun_rd_set_password", core::Runs::AsyncWorker, cmd_rd_set_password},
    core::Command{"velun_rd_new_password", core::Runs::AsyncWorker, cmd_rd_new_password},
    core::Command{"velun_rd_info", core::Runs::AsyncWorker, cmd_rd_info},
};

}  // namespace velun::remote
