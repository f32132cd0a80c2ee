#pragma once
// The page's speech commands.

#include <array>

#include "command.h"

namespace velun::speech {

void cmd_tts_available(fw::Request& r);
void cmd_tts_speak(fw::Request& r);
void cmd_tts_stop(fw::Request& r);

// All three wait for `which` or `spd-say -C` on the event-loop thread; the probe cache of
// tts_available relies on that thread alone.
inline constexpr std::array SPEECH_COMMANDS = {
    core::Command{"tts_available", core::Runs::EventLoopThread, cmd_tts_available},
    core::Command{"tts_speak", core::Runs::EventLoopThread, cmd_tts_speak},
    core::Command{"tts_stop", core::Runs::EventLoopThread, cmd_tts_stop},
};

}  // namespace velun::speech
