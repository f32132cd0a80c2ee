#include "tasks.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace fw {
namespace {

[[noreturn]] void fatal_thread(int err) {
    std::fprintf(stderr, "failed to start a worker thread: %s\n", std::strerror(err));
    std::abort();
}

// An exception a job lets out ends that job only, not the process. The job is gone before the
// worker takes the next one, so a request it held is rejected as unanswered at once.
void run_job(std::function<void()> job) noexcept {
    try {
        job();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "a task ended with an exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "a task ended with an exception\n");
    }
    try {
        job = nullptr;
    } catch (...) {
    }
}

// A queue served by worker threads. Idle workers wait for at most a while and then end, so the
// blocking pool does not keep threads that nobody needs; the async pool keeps a fixed core.
class Pool {
  public:
    Pool(size_t core, size_t max) : core_(core), max_(max) {}

    void submit(std::function<void()> job) {
        std::unique_lock lock(mu_);
        queue_.push_back(std::move(job));
        // Every queued job needs a waiting worker; start one when there are too few.
        if (queue_.size() > idle_ && threads_ < max_) {
            ++threads_;
            lock.unlock();
            start_worker();
            return;
        }
        lock.unlock();
        cv_.notify_one();
    }

  private:
    void start_worker() {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t tid;
        int rc = pthread_create(&tid, &attr, &Pool::thread_main, this);
        pthread_attr_destroy(&attr);
        if (rc != 0) fatal_thread(rc);
    }

    static void* thread_main(void* self) {
        static_cast<Pool*>(self)->work();
        return nullptr;
    }

    void work() {
        std::unique_lock lock(mu_);
        for (;;) {
            if (queue_.empty()) {
                ++idle_;
                bool got =
                    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return !queue_.empty(); });
                --idle_;
                if (!got && threads_ > core_) {
                    --threads_;
                    return;
                }
                if (!got) continue;
            }
            auto job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            run_job(std::move(job));
            lock.lock();
        }
    }

    const size_t core_;
    const size_t max_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    size_t threads_ = 0;
    size_t idle_ = 0;
};

Pool& async_pool() {
    static Pool* p = [] {
        size_t n = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
        return new Pool(n, n);
    }();
    return *p;
}

Pool& blocking_pool() {
    static Pool* p = new Pool(0, 512);
    return *p;
}

}  // namespace

void spawn(std::function<void()> task) { async_pool().submit(std::move(task)); }

void spawn_blocking_raw(std::function<void()> job) { blocking_pool().submit(std::move(job)); }

}  // namespace fw
