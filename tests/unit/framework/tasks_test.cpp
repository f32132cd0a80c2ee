#include "tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "main_thread.h"

namespace fw {
namespace {

TEST(Tasks, BlockingJobsRunSideBySide) {
    // Two jobs that each wait for the other can only finish if both run at once.
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        int arrived = 0;
    };
    auto shared = std::make_shared<Shared>();
    std::function<bool()> job = [shared] {
        std::unique_lock lock(shared->mu);
        ++shared->arrived;
        shared->cv.notify_all();
        return shared->cv.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return shared->arrived == 2; });
    };
    std::promise<JobEnd<bool>> a;
    std::promise<JobEnd<bool>> b;
    auto a_end = a.get_future();
    auto b_end = b.get_future();
    spawn_blocking_then<bool>(job, [&a](JobEnd<bool> end) { a.set_value(std::move(end)); });
    spawn_blocking_then<bool>(job, [&b](JobEnd<bool> end) { b.set_value(std::move(end)); });
    EXPECT_EQ(a_end.get(), true);
    EXPECT_EQ(b_end.get(), true);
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

TEST(Tasks, ABlockingJobsEndAnswersExactlyOnce) {
    using End = JobEnd<int>;
    struct Case {
        const char* name;
        std::function<int()> job;
        End expected;
    };
    const Case cases[] = {
        {"result", [] { return 7; }, 7},
        {"throws", []() -> int { throw std::runtime_error("x"); },
         std::unexpected(std::string(JOB_WITHOUT_RESULT))},
        {"throws anything", []() -> int { throw 5; },
         std::unexpected(std::string(JOB_WITHOUT_RESULT))},
        {"no job", {}, std::unexpected(std::string(JOB_WITHOUT_RESULT))},
    };
    for (const Case& c : cases) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto first = std::make_shared<std::promise<End>>();
        auto answer = first->get_future();
        testing::internal::CaptureStderr();  // the pool's note on a job that threw
        spawn_blocking_then<int>(c.job, [calls, first](End end) {
            if (calls->fetch_add(1) == 0) first->set_value(std::move(end));
        });
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        EXPECT_EQ(answer.get(), c.expected) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(calls->load(), 1) << c.name;
    }
}

TEST(Tasks, TasksWaitingForBlockingJobsHoldNoWorker) {
    // Far more waiting tasks than async workers: each hands its wait to the blocking pool, so a
    // later task still runs while all of them wait.
    constexpr int WAITING = 64;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ended{0};
    for (int i = 0; i < WAITING; ++i) {
        spawn([&ended, released] {
            spawn_blocking_then<int>(
                [released] {
                    released.wait();
                    return 1;
                },
                [&ended](JobEnd<int> end) { ended.fetch_add(end.value_or(0)); });
        });
    }
    std::promise<void> ran;
    auto later = ran.get_future();
    spawn([&ran] { ran.set_value(); });
    EXPECT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(ended.load(), 0);
    release.set_value();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ended.load() < WAITING && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ended.load(), WAITING);
}

TEST(MainThread, PostingFailsWithoutARunningLoop) {
    EXPECT_FALSE(post_to_main([] {}));
    std::optional<int> r;
    std::thread([&] { r = call_on_main([] { return 1; }).value_or(-1); }).join();
    EXPECT_EQ(r, -1);
}

}  // namespace
}  // namespace fw
