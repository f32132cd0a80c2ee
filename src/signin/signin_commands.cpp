#include "signin_commands.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "args.h"
#include "json.h"
#include "ops/operations.h"
#include "own_page.h"
#include "sharing.h"
#include "signin_log.h"
#include "start_address.h"
#include "store/signin_dir.h"
#include "store/stamp.h"
#include "tasks.h"

namespace velun::signin {
namespace {

constexpr std::string_view NOT_OWN_PAGE = "no";
// The blocking job ended without a result: it threw, or it was dropped unrun.
constexpr std::string_view NO_RESULT = "worker";

void answer(const fw::Responder& responder, const JobResult& result) {
    if (result) {
        responder.resolve(*result);
    } else {
        responder.reject(result.error());
    }
}

// Mint and share differ only in the argument's key and the job.
template <JobResult (*Blocking)(std::filesystem::path, std::string)>
void hand_in(fw::Request& r, std::string_view key) {
    auto text = fw::args::required_string(r, key);
    if (!text) return r.responder.reject(text.error());
    if (!core::called_from_own_page(r)) return r.responder.reject(std::string(NOT_OWN_PAGE));
    if (!shared_signin_enabled()) return r.responder.resolve(false);
    // Passed on exactly as received; the job trims it only to see whether it is empty.
    run_signin_job(
        [dir = shared_signin_dir(), text = std::move(*text)]() mutable {
            return Blocking(std::move(dir), std::move(text));
        },
        [responder = r.responder](const JobResult& result) { answer(responder, result); });
}

}  // namespace

void cmd_signin_state(fw::Request& r) {
    if (!core::called_from_own_page(r)) return r.responder.reject(std::string(NOT_OWN_PAGE));
    bool signed_in = false;
    if (shared_signin_enabled()) {
        // Read only: no lock, no request to the platform. A failing store reads as signed out.
        const SigninContext context = signin_context(shared_signin_dir());
        auto loaded = load_shared_record(context.ids);
        signed_in = loaded && loaded->has_value();
    }
    r.responder.resolve(fw::Json{{"signed_in", signed_in}});
}

void cmd_signin_mint(fw::Request& r) { hand_in<&mint_shared_record_blocking>(r, "access"); }

void cmd_signin_share(fw::Request& r) { hand_in<&adopt_shared_record_blocking>(r, "ticket"); }

void cmd_signin_forget(fw::Request& r) {
    forget_shared_signin_async(
        [responder = r.responder](const JobResult& result) { answer(responder, result); });
}

void cmd_signin_forget_here(fw::Request& r) {
    if (!core::called_from_own_page(r)) return r.responder.reject(std::string(NOT_OWN_PAGE));
    forget_shared_signin_async(
        [responder = r.responder, window = r.window](const JobResult& result) {
            if (!result) return responder.reject(result.error());  // nothing is cleared
            // Take the stamp this forget has just raised first, so the sign-out watch does not
            // act on it a second time.
            (void)LAST_SIGNED_OUT_SEEN.exchange(read_signed_out_at(shared_signin_dir()));
            signin_log(LOG_FORGET_HERE);
            // Both are messages to the event loop, clear first; neither is awaited, and a failure
            // to ask changes nothing of the answer.
            (void)window.clear_website_data();
            (void)window.load_url(std::string(core::DEFAULT_START_URL));
            responder.resolve(*result);
        });
}

std::span<const core::Command> signin_commands() { return SIGNIN_COMMANDS; }

void run_signin_job(std::function<JobResult()> job, JobDone done) noexcept {
    try {
        fw::spawn_blocking_then<JobResult>(
            std::move(job), [done = std::move(done)](fw::JobEnd<JobResult> end) {
                done(end ? *end : JobResult(std::unexpected(std::string(NO_RESULT))));
            });
    } catch (...) {
        // Out of memory before the job was handed over: the command's responder is dropped
        // unanswered and rejects by itself.
    }
}

void forget_shared_signin_async(JobDone done) noexcept {
    try {
        if (!shared_signin_enabled()) return done(false);
        run_signin_job(
            [dir = shared_signin_dir()]() mutable {
                return forget_shared_record_blocking(std::move(dir));
            },
            std::move(done));
    } catch (...) {
        // Out of memory before the job was handed over: the command's responder is dropped
        // unanswered and rejects by itself.
    }
}

}  // namespace velun::signin
