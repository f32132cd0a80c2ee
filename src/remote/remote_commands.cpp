#include "remote_commands.h"

#include "args.h"
#include "remote_engine.h"

namespace velun::remote {

// Every command takes all of its arguments before it checks or does anything.

void cmd_rd_start(fw::Request& r) { core::answer(r, rd_start(shipped_setting())); }

void cmd_rd_set_password(fw::Request& r) {
    auto password = fw::args::required_string(r, "password");
    if (!password) return r.responder.reject(password.error());
    core::answer(r, rd_set_password(shipped_setting(), *password));
}

void cmd_rd_new_password(fw::Request& r) { core::answer(r, rd_new_password(shipped_setting())); }

void cmd_rd_info(fw::Request& r) { core::answer(r, rd_info(shipped_setting())); }

}  // namespace velun::remote
