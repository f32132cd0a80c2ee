#pragma once
// Work handed to the event-loop thread. Windows and web views live there only.

#include <functional>
#include <future>
#include <optional>
#include <type_traits>

namespace fw {

// True on the thread that runs the event loop.
[[nodiscard]] bool on_main_thread() noexcept;

// Queues fn to run on the event-loop thread, in order of posting. Returns false when the loop has
// ended (or never started), and fn is then dropped without running.
[[nodiscard]] bool post_to_main(std::function<void()> fn);

// Runs fn on the event-loop thread and waits for its result: at once when called there, else as a
// posted message. nullopt when the loop is gone before fn could run.
template <typename F>
auto call_on_main(F&& fn) -> std::optional<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    static_assert(!std::is_void_v<R>, "call_on_main needs a result; use post_to_main");
    if (on_main_thread()) return std::optional<R>(fn());
    // The promise is kept even when the message is destroyed unrun (loop shut down).
    struct Slot {
        std::promise<std::optional<R>> promise;
        bool set = false;
        ~Slot() {
            if (!set) promise.set_value(std::nullopt);
        }
    };
    auto slot = std::make_shared<Slot>();
    auto result = slot->promise.get_future();
    bool queued = post_to_main([slot, fn = std::forward<F>(fn)]() mutable {
        slot->set = true;
        slot->promise.set_value(std::optional<R>(fn()));
    });
    if (!queued) return std::nullopt;
    slot.reset();
    return result.get();
}

}  // namespace fw
