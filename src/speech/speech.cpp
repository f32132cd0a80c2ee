#include "speech.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

#include "base/utf8.h"
#include "child_process.h"

namespace velun::speech {

using core::spawn;
using core::Streams;

namespace {

constexpr const char* BACKEND = "spd-say";

// spd-say -C: cancels whatever is being spoken. Waited for; its failures do not matter.
void cancel_speech() {
    if (auto child = spawn({BACKEND, "-C"}, Streams::Inherit)) (void)child->wait();
}

// An argument cannot hold a NUL byte: the child would see the text end there.
std::string without_nul(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '\0', ' ');
    return out;
}

// The probe cache. Plain flags: only the main thread reaches them.
bool g_probed = false;
bool g_available = false;

}  // namespace

std::optional<std::string> find_speech_backend() {
    auto child = spawn({"which", BACKEND}, Streams::OutputQuiet);
    if (!child) return std::nullopt;
    const std::optional<int> status = child->wait();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return std::string(BACKEND);
}

bool tts_available() {
    if (!g_probed) {
        g_available = find_speech_backend().has_value();
        g_probed = true;
    }
    return g_available;
}

std::expected<void, std::string> tts_speak(std::string_view text, std::optional<std::string> lang,
                                           float rate) {
    if (!find_speech_backend()) return std::unexpected(std::string("no tts backend"));

    const std::string_view cut = tts_cut_text(text);
    if (tts_is_blank(cut)) return {};

    cancel_speech();

    auto child = spawn(tts_speak_argv(cut, lang, rate), Streams::OutputQuiet);
    if (!child) return std::unexpected(std::system_category().message(child.error()));
    std::move(*child).reap_in_background();
    return {};
}

void tts_stop() {
    if (find_speech_backend()) cancel_speech();
}

int tts_rate_value(float rate) {
    float r = std::isnan(rate) ? TTS_RATE_DEFAULT : rate;
    r = std::max(TTS_RATE_MIN, r);
    r = std::min(TTS_RATE_MAX, r);
    const float x = (r - 1.0f) * 100.0f;
    return static_cast<int>(std::lround(x));  // halves away from zero
}

std::string_view tts_cut_text(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) {
        pos += base::utf8::decode_front(text.substr(pos)).length;
    }
    return text.substr(0, pos);
}

bool tts_is_blank(std::string_view text) { return base::utf8::is_blank(text); }

std::string_view tts_lang_prefix(std::string_view lang) {
    return lang.substr(0, std::min(lang.find_first_of("-_"), lang.size()));
}

std::vector<std::string> tts_speak_argv(std::string_view text,
                                        const std::optional<std::string>& lang, float rate) {
    std::vector<std::string> argv{BACKEND, "-r", std::to_string(tts_rate_value(rate))};
    if (lang) {
        argv.emplace_back("-l");
        argv.push_back(without_nul(tts_lang_prefix(*lang)));
    }
    // The end-of-options marker keeps a text that begins with "-" from being read as options.
    argv.emplace_back("--");
    argv.push_back(without_nul(text));
    return argv;
}

}  // namespace velun::speech
