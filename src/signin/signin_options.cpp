#include "signin_options.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/write_all.h"
#include "ops/operations.h"
#include "ops/signin_context.h"
#include "store/secret_store.h"
#include "store/signin_dir.h"

namespace velun::signin {
namespace {

constexpr std::string_view STATE_OPTION = "--velun-signin-state";
constexpr std::string_view SIGNOUT_OPTION = "--velun-signout";

std::string line_of(std::string_view before, std::string_view word, std::string_view after) {
    std::string line(before);
    line.append(word).append(after).push_back('\n');
    return line;
}

// True when a graphical session is named: the only place a keyring's unlock prompt can be
// shown and answered.
bool has_display() noexcept {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

std::optional<SigninOption> find_signin_option(std::span<const char* const> args) {
    bool sign_out = false;
    for (const char* arg : args) {
        if (!arg) continue;
        if (arg == STATE_OPTION) return SigninOption::State;
        if (arg == SIGNOUT_OPTION) sign_out = true;
    }
    if (sign_out) return SigninOption::SignOut;
    return std::nullopt;
}

SigninOptionOutcome signin_option_outcome(SigninOption option) {
    SigninContext context = signin_context(shared_signin_dir());
    // Without a display an unlock prompt would wait for an answer that never comes; a locked
    // collection then counts as one that cannot be unlocked.
    if (!has_display()) context.ids.prompt = UnlockPrompt::Never;
    if (option == SigninOption::State) {
        // Any failure of the store reads as signed out; it is not reported otherwise.
        auto loaded = load_shared_record(context.ids);
        const bool signed_in = loaded && loaded->has_value();
        return {false, line_of("shared sign-in: ", signed_in ? "signed in" : "signed out", ""), 0};
    }
    auto result = sign_out_everywhere(context);
    if (!result) {
        return {true,
                line_of("shared sign-in: sign-out failed (", share_error_code(result.error()), ")"),
                2};
    }
    return {false,
            line_of("shared sign-in: signed out (", *result ? "record removed" : "no record", ")"),
            0};
}

void run_signin_option(SigninOption option) {
    const SigninOptionOutcome outcome = signin_option_outcome(option);
    std::fflush(stdout);
    // A closed pipe on the other end must not turn a done sign-out into a killed process.
    ::signal(SIGPIPE, SIG_IGN);
    // A stream that is gone is not an error of the option (the work is done), so the status
    // stays as the work decided.
    (void)base::write_all(outcome.to_stderr ? STDERR_FILENO : STDOUT_FILENO, outcome.line);
    // Nothing else of the program has started; no thread or window needs to be wound down.
    std::_Exit(outcome.status);
}

}  // namespace velun::signin
