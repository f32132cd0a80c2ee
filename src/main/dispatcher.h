#pragma once

#include "request.h"

namespace velun::shell {

// The one handler of the shell's own commands. False when the name is not one of them; the
// request is then dropped and the bridge answers that the command was not found.
[[nodiscard]] bool command_dispatcher(fw::Request request);

}  // namespace velun::shell
