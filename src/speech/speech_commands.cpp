#include "speech_commands.h"

#include "args.h"
#include "speech.h"

namespace velun::speech {

// Every command takes all of its arguments, in order, before it checks or does anything.

void cmd_tts_available(fw::Request& r) { r.responder.resolve(tts_available()); }

void cmd_tts_speak(fw::Request& r) {
    auto text = fw::args::required_string(r, "text");
    if (!text) return r.responder.reject(text.error());
    auto lang = fw::args::optional_string(r, "lang");
    if (!lang) return r.responder.reject(lang.error());
    auto rate = fw::args::optional_f32(r, "rate");
    if (!rate) return r.responder.reject(rate.error());
    core::answer(r, tts_speak(*text, *lang, rate->value_or(TTS_RATE_DEFAULT)));
}

void cmd_tts_stop(fw::Request& r) {
    tts_stop();
    r.responder.resolve(nullptr);
}

}  // namespace velun::speech
