#pragma once
// Worker pools: a small async pool for command tasks and an unbounded pool for blocking jobs.

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace fw {

// Runs task on one of the async workers.
void spawn(std::function<void()> task);

// Runs job on a thread of the blocking pool; the future gives its result.
void spawn_blocking_raw(std::function<void()> job);

template <typename F>
auto spawn_blocking(F&& job) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto p = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
    auto fut = p->get_future();
    spawn_blocking_raw([p] { (*p)(); });
    return fut;
}

}  // namespace fw
