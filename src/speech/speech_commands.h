#pragma once
// The page's speech commands.

#include <array>

#include "command.h"

namespace velun::speech {

void cmd_tts_available(fw::Request& r);
void cmd_tts_speak(fw::Request& r);
void cmd_tts_stop(fw::Request& r);

// On the event-loop thread: tts_available waits for `which` on its first call only (the probe
// cache relies on that thread alone), tts_speak and tts_stop for `which` and `spd-say -C`.
inline constexpr std::array SPEECH_COMMANDS = {
    core::Command{"tts_available", core::Runs::EventLoopThread, cmd_tts_available},
    core::Command{"tts_speak", core::Runs::EventLoopThread, cmd_tts_speak},
    core::Command{"tts_stop", core::Runs::EventLoopThread, cmd_tts_stop},
};

}  // namespace velun::speech
