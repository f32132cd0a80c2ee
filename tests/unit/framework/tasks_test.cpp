#include "tasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "main_thread.h"

namespace fw {
namespace {

TEST(Tasks, BlockingJobsRunSideBySide) {
    // Two jobs that each wait for the other can only finish if both run at once.
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
    auto job = [&] {
        std::unique_lock lock(mu);
        ++arrived;
        cv.notify_all();
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; });
    };
    auto a = spawn_blocking(job);
    auto b = spawn_blocking(job);
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
}

TEST(Tasks, AsyncTasksAllRun) {
    // The count and the wake-up share one mutex: a count between the waiter's check and its
    // sleep cannot be missed. The state is shared, not on this stack, so a task still returning
    // from notify_all when the test ends does not touch a destroyed condition variable.
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        int done = 0;
    };
    auto shared = std::make_shared<Shared>();
    constexpr int kTasks = 100;
    for (int i = 0; i < kTasks; ++i) {
        spawn([shared] {
            std::lock_guard lock(shared->mu);
            ++shared->done;
            shared->cv.notify_all();
        });
    }
    std::unique_lock lock(shared->mu);
    EXPECT_TRUE(shared->cv.wait_for(lock, std::chrono::seconds(10),
                                    [&] { return shared->done == kTasks; }));
}

TEST(MainThread, PostingFailsWithoutARunningLoop) {
    EXPECT_FALSE(post_to_main([] {}));
    std::optional<int> r;
    std::thread([&] { r = call_on_main([] { return 1; }).value_or(-1); }).join();
    EXPECT_EQ(r, -1);
}

}  // namespace
}  // namespace fw
