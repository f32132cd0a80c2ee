#pragma once
// Worker pools: a small async pool for command tasks and an unbounded pool for blocking jobs.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace fw {

// Runs task on one of the async workers.
void spawn(std::function<void()> task);

// Runs job on a thread of the blocking pool. Commands wait for blocking work through
// spawn_blocking_then below, which also answers when the job cannot.
void spawn_blocking_raw(std::function<void()> job);

// What a blocking job's end hands on when the job threw or was dropped before it ran.
inline constexpr std::string_view JOB_WITHOUT_RESULT = "the blocking job ended without a result";

template <typename R>
using JobEnd = std::expected<R, std::string>;

namespace detail {

// Calls `done` exactly once: with the job's result, or with JOB_WITHOUT_RESULT when it is
// destroyed without one.
template <typename R>
class EndOnce {
  public:
    explicit EndOnce(std::function<void(JobEnd<R>)> done) noexcept : done_(std::move(done)) {}
    EndOnce(const EndOnce&) = delete;
    EndOnce& operator=(const EndOnce&) = delete;
    ~EndOnce() { call(std::unexpected(std::string(JOB_WITHOUT_RESULT))); }

    void call(JobEnd<R> end) noexcept {
        if (!done_) return;
        auto done = std::exchange(done_, nullptr);
        try {
            done(std::move(end));
        } catch (...) {
            // The answer could not be built (out of memory); what `done` owned handles its own
            // drop (a responder rejects by itself).
        }
    }

  private:
    std::function<void(JobEnd<R>)> done_;
};

}  // namespace detail

// Hands `job` to the blocking pool and returns at once: the calling task lets go of its worker
// while the job waits (for a child, a prompt, the network). `done` runs exactly once, on the
// thread where the job ended, with its result; or with JOB_WITHOUT_RESULT when the job threw,
// was empty, or could not be handed over.
template <typename R>
void spawn_blocking_then(std::function<R()> job, std::function<void(JobEnd<R>)> done) noexcept {
    try {
        auto once = std::make_shared<detail::EndOnce<R>>(std::move(done));
        // A job that throws leaves `once` unanswered; it answers when the pool drops the closure.
        spawn_blocking_raw(
            [job = std::move(job), once] { once->call(JobEnd<R>(std::in_place, job())); });
    } catch (...) {
        // Not handed over: `once` has answered on its way out. Out of memory before `once`
        // existed leaves `done` uncalled; what it owned is dropped with it.
    }
}

}  // namespace fw
