#pragma once
// The catalogue's page commands: a program streamed into the catalogue slot, installed,
// listed and started.

#include <array>

#include "command.h"

namespace velun::sudrim {

void cmd_sudrim_begin(fw::Request& r);
void cmd_sudrim_chunk(fw::Request& r);
void cmd_sudrim_cancel(fw::Request& r);
void cmd_sudrim_install(fw::Request& r);
void cmd_sudrim_installed(fw::Request& r);
void cmd_sudrim_launch(fw::Request& r);

// Install and listing copy files and wait for the package tool, so they run as tasks and hand
// that work to the blocking pool.
inline constexpr std::array SUDRIM_COMMANDS = {
    core::Command{"velun_sudrim_begin", core::Runs::EventLoopThread, cmd_sudrim_begin},
    core::Command{"velun_sudrim_chunk", core::Runs::EventLoopThread, cmd_sudrim_chunk},
    core::Command{"velun_sudrim_cancel", core::Runs::EventLoopThread, cmd_sudrim_cancel},
    core::Command{"velun_sudrim_install", core::Runs::AsyncWorker, cmd_sudrim_install},
    core::Command{"velun_sudrim_installed", core::Runs::AsyncWorker, cmd_sudrim_installed},
    core::Command{"velun_sudrim_launch", core::Runs::EventLoopThread, cmd_sudrim_launch},
};

}  // namespace velun::sudrim
