#include "dispatcher.h"

#include <array>
#include <string_view>

#include "args.h"
#include "main/speech.h"
#include "tasks.h"
#include "window_commands.h"

namespace velun::shell {
namespace {

using Body = void (*)(fw::Request&);

// Answers through the responder: a value, or the first failure as the rejection.
template <typename T>
void answer(fw::Request& r, const std::expected<T, std::string>& result) {
    if (!result) return r.responder.reject(result.error());
    if constexpr (std::is_void_v<T>)
        r.responder.resolve(nullptr);
    else
        r.responder.resolve(*result);
}

// Every command takes all of its arguments, in order, before it checks or does anything.

void cmd_tts_available(fw::Request& r) { r.responder.resolve(tts_available()); }

void cmd_tts_speak(fw::Request& r) {
    auto text = fw::args::required_string(r, "text");
    if (!text) return r.responder.reject(text.error());
    auto lang = fw::args::optional_string(r, "lang");
    if (!lang) return r.responder.reject(lang.error());
    auto rate = fw::args::optional_f32(r, "rate");
    if (!rate) return r.responder.reject(rate.error());
    answer(r, tts_speak(*text, *lang, rate->value_or(TTS_RATE_DEFAULT)));
}

void cmd_tts_stop(fw::Request& r) {
    tts_stop();
    r.responder.resolve(nullptr);
}

void cmd_window_ctl(fw::Request& r) {
    auto op = fw::args::required_string(r, "op");
    if (!op) return r.responder.reject(op.error());
    auto width = fw::args::optional_f64(r, "width");
    if (!width) return r.responder.reject(width.error());
    auto height = fw::args::optional_f64(r, "height");
    if (!height) return r.responder.reject(height.error());
    answer(r, window_ctl(r.window, *op, *width, *height));
}

void cmd_open_window(fw::Request& r) {
    auto url = fw::args::required_string(r, "url");
    if (!url) return r.responder.reject(url.error());
    auto width = fw::args::optional_f64(r, "width");
    if (!width) return r.responder.reject(width.error());
    auto height = fw::args::optional_f64(r, "height");
    if (!height) return r.responder.reject(height.error());
    auto label = fw::args::optional_string(r, "label");
    if (!label) return r.responder.reject(label.error());
    auto title = fw::args::optional_string(r, "title");
    if (!title) return r.responder.reject(title.error());
    answer(r, open_window(*url, *width, *height, *label, *title));
}

void cmd_open_app_window(fw::Request& r) {
    auto url = fw::args::required_string(r, "url");
    if (!url) return r.responder.reject(url.error());
    answer(r, open_app_window(*url));
}

void cmd_gate(fw::Request& r) { answer(r, gate_show(r.window)); }

void cmd_app_ready(fw::Request& r) { answer(r, app_ready(r.window)); }

enum class Mode { Sync, Async };

struct Command {
    std::string_view name;
    Mode mode;
    Body body;
};

// Exact names only. Grouped by length so a lookup compares only names of the caller's length.
constexpr std::array COMMANDS = {
    Command{"tts_stop", Mode::Sync, cmd_tts_stop},
    Command{"tts_speak", Mode::Sync, cmd_tts_speak},
    Command{"tts_available", Mode::Sync, cmd_tts_available},
    Command{"velun_app_ready", Mode::Sync, cmd_app_ready},
    Command{"velun_gate_open", Mode::Sync, cmd_gate},
    Command{"velun_gate_show", Mode::Sync, cmd_gate},
    Command{"velun_window_ctl", Mode::Async, cmd_window_ctl},
    Command{"velun_open_window", Mode::Async, cmd_open_window},
    Command{"velun_open_app_window", Mode::Sync, cmd_open_app_window},
};

constexpr size_t MAX_NAME = 24;

struct ByLength {
    std::array<std::array<const Command*, 8>, MAX_NAME + 1> slots{};
    std::array<size_t, MAX_NAME + 1> count{};
};

constexpr ByLength by_length() {
    ByLength t;
    for (const auto& c : COMMANDS) {
        size_t n = c.name.size();
        t.slots[n][t.count[n]++] = &c;
    }
    return t;
}

constexpr ByLength TABLE = by_length();

const Command* find_command(std::string_view name) {
    if (name.size() > MAX_NAME) return nullptr;
    for (size_t i = 0; i < TABLE.count[name.size()]; ++i) {
        if (TABLE.slots[name.size()][i]->name == name) return TABLE.slots[name.size()][i];
    }
    return nullptr;
}

}  // namespace

bool command_dispatcher(fw::Request request) {
    const Command* c = find_command(request.command);
    if (!c) return false;
    if (c->mode == Mode::Sync) {
        c->body(request);
        return true;
    }
    fw::spawn([body = c->body, r = std::move(request)]() mutable { body(r); });
    return true;
}

}  // namespace velun::shell
