#include "dispatcher.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "remote_commands.h"
#include "signin_commands.h"
#include "speech_commands.h"
#include "sudrim_commands.h"
#include "tasks.h"
#include "update_commands.h"
#include "window_commands.h"

namespace velun::shell {
namespace {

using core::Command;

// The features' lists, joined when the shell is compiled.
template <std::size_t... N>
constexpr auto join(const std::array<Command, N>&... lists) {
    std::array<Command, (N + ...)> all{};
    std::size_t i = 0;
    ((std::copy(lists.begin(), lists.end(), all.begin() + i), i += N), ...);
    return all;
}

constexpr auto COMMANDS =
    join(windows::WINDOW_COMMANDS, speech::SPEECH_COMMANDS, update::UPDATE_COMMANDS,
         sudrim::SUDRIM_COMMANDS, signin::SIGNIN_COMMANDS, remote::REMOTE_COMMANDS);

constexpr bool names_unique() {
    for (std::size_t i = 0; i < COMMANDS.size(); ++i)
        for (std::size_t j = i + 1; j < COMMANDS.size(); ++j)
            if (COMMANDS[i].name == COMMANDS[j].name) return false;
    return true;
}
static_assert(names_unique(), "two features export one command name");

constexpr std::size_t MAX_NAME = 24;
constexpr std::size_t PER_LENGTH = 8;

// Grouped by length so a lookup compares only names of the caller's length.
struct ByLength {
    std::array<std::array<const Command*, PER_LENGTH>, MAX_NAME + 1> slots{};
    std::array<std::size_t, MAX_NAME + 1> count{};
};

constexpr ByLength by_length() {
    ByLength t;
    for (const auto& c : COMMANDS) {
        const std::size_t n = c.name.size();
        if (n > MAX_NAME || t.count[n] == PER_LENGTH)
            throw "command table: name too long or too many of one length";
        t.slots[n][t.count[n]++] = &c;
    }
    return t;
}

constexpr ByLength TABLE = by_length();

const Command* find_command(std::string_view name) {
    if (name.size() > MAX_NAME) return nullptr;
    const std::size_t n = name.size();
    for (std::size_t i = 0; i < TABLE.count[n]; ++i) {
        if (TABLE.slots[n][i]->name == name) return TABLE.slots[n][i];
    }
    return nullptr;
}

}  // namespace

std::span<const core::Command> all_commands() { return COMMANDS; }

bool command_dispatcher(fw::Request request) {
    const Command* c = find_command(request.command);
    if (!c) return false;
    // An exception in a body becomes that call's rejection; it never ends the shell.
    if (c->runs == core::Runs::EventLoopThread) {
        fw::run_guarded(request, c->body);
        return true;
    }
    fw::spawn([body = c->body, r = std::move(request)]() mutable { fw::run_guarded(r, body); });
    return true;
}

}  // namespace velun::shell
