#pragma once

#include <span>

#include "command.h"
#include "request.h"

namespace velun::shell {

// The one handler of the shell's own commands. False when the name is not one of them; the
// request is then dropped and the bridge answers that the command was not found.
[[nodiscard]] bool command_dispatcher(fw::Request request);

// Every command of every feature, as the dispatcher knows them.
[[nodiscard]] std::span<const core::Command> all_commands();

}  // namespace velun::shell
