#include "tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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
    std::atomic<int> done{0};
    std::mutex mu;
    std::condition_variable cv;
    for (int i = 0; i < 100; ++i) {
        spawn([&] {
            done.fetch_add(1);
            cv.notify_all();
        });
    }
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done.load() == 100; }));
}

TEST(MainThread, PostingFailsWithoutARunningLoop) {
    EXPECT_FALSE(post_to_main([] {}));
    std::optional<int> r;
    std::thread([&] { r = call_on_main([] { return 1; }).value_or(-1); }).join();
    EXPECT_EQ(r, -1);
}

}  // namespace
}  // namespace fw
