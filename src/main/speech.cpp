#include "main/speech.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

#include "main/child_process.h"
#include "util/text.h"

namespace velun::shell {

namespace {

constexpr const char* BACKEND = "spd-say";

// spd-say -C: cancels whatever is being spoken. Waited for; its failures do not matter.
void cancel_speech() {
    if (auto child = spawn({BACKEND, "-C"}, Streams::Inherit)) (void)child->wait();
}

constexpr char32_t NOT_A_SCALAR = 0xFFFFFFFF;

// Decodes the character at the start of `s` (not empty). Returns its length in bytes and
// stores its value, or NOT_A_SCALAR with length 1 when the bytes are not well-formed UTF-8.
std::size_t next_char(std::string_view s, char32_t& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return i < s.size() && byte(i) >= lo && byte(i) <= hi;
    };
    const unsigned b0 = byte(0);
    out = NOT_A_SCALAR;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
        out = ((b0 & 0x1F) << 6) | (byte(1) & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
        if (cont(1, lo, hi) && cont(2)) {
            out = ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
            return 3;
        }
        return 1;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        if (cont(1, lo, hi) && cont(2) && cont(3)) {
            out = ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                  (byte(3) & 0x3F);
            return 4;
        }
    }
    return 1;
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
        char32_t c;
        pos += next_char(text.substr(pos), c);
    }
    return text.substr(0, pos);
}

bool tts_is_blank(std::string_view text) {
    while (!text.empty()) {
        char32_t c;
        const std::size_t len = next_char(text, c);
        if (!signin::is_unicode_space(c)) return false;
        text.remove_prefix(len);
    }
    return true;
}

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

}  // namespace velun::shell
