#pragma once
// Native speech for the page through speech-dispatcher's command-line client `spd-say`.
// The shell has no speech engine of its own: every utterance is one `spd-say` process.
//
// Everything here runs on the main thread; the probe cache of tts_available() relies on it.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velun::speech {

// The most Unicode scalar values (not bytes) that one tts_speak() call speaks.
inline constexpr std::size_t TTS_MAX_CHARS = 400;

// The page's speech rate; 1.0 is normal speed. All rate arithmetic is done in 32-bit floats.
inline constexpr float TTS_RATE_DEFAULT = 1.0f;
inline constexpr float TTS_RATE_MIN = 0.1f;
inline constexpr float TTS_RATE_MAX = 2.0f;

// "spd-say" when `which spd-say` finds it on the search path, otherwise nothing.
// Runs `which` and waits for it.
[[nodiscard]] std::optional<std::string> find_speech_backend();

// Whether native speech exists. Probes once per process; the first answer holds for the
// whole run, even when `spd-say` is installed or removed later.
[[nodiscard]] bool tts_available();

// Cancels current speech and speaks the first TTS_MAX_CHARS characters of `text` in the
// background. Probes the backend afresh on every call. A blank text starts nothing.
// Fails with "no tts backend", or with the system's error text when `spd-say` cannot be
// started.
[[nodiscard]] std::expected<void, std::string> tts_speak(std::string_view text,
                                                         std::optional<std::string> lang,
                                                         float rate);

// Cancels current speech when the backend exists; never fails.
void tts_stop();

// Pure helpers, exposed so they can be tested without starting processes.

// The rate as spd-say's -100..100 option value: clamped to TTS_RATE_MIN..TTS_RATE_MAX,
// (r - 1) * 100 rounded half away from zero. Always within -90..100. NaN counts as normal
// speed.
[[nodiscard]] int tts_rate_value(float rate);

// The first `max_chars` Unicode scalar values of UTF-8 `text`. A byte that does not start a
// well-formed sequence counts as one character and is kept as it is.
[[nodiscard]] std::string_view tts_cut_text(std::string_view text,
                                            std::size_t max_chars = TTS_MAX_CHARS);

// True when `text` is empty or every character has the Unicode White_Space property.
[[nodiscard]] bool tts_is_blank(std::string_view text);

// The language part of a tag: the text before its first '-' or '_' (case unchanged).
[[nodiscard]] std::string_view tts_lang_prefix(std::string_view lang);

// The full argv of the speaking process, program name first:
// spd-say -r N [-l PREFIX] -- TEXT. `text` is passed whole as the last entry. A NUL byte,
// which no argument can carry, becomes a space instead of silently ending the text there.
[[nodiscard]] std::vector<std::string> tts_speak_argv(std::string_view text,
                                                      const std::optional<std::string>& lang,
                                                      float rate);

}  // namespace velun::speech
