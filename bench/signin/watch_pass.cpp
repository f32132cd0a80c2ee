// Cost of one pass of the sign-out watch without a window: working out the sign-in directory,
// reading and parsing the stamp, and one exchange with an event loop on another thread (what
// the watcher's current-address read costs). Prints figures; asserts nothing.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "signout_watch.h"
#include "store/stamp.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Loop {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread{[this] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    }};
    ~Loop() {
        g_main_loop_quit(loop);
        g_main_context_wakeup(context);
        thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
    // One round trip: a message to the loop's thread and its answer back.
    bool exchange() {
        std::promise<bool> answered;
        auto done = answered.get_future();
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                static_cast<std::promise<bool>*>(p)->set_value(true);
                return G_SOURCE_REMOVE;
            },
            &answered, nullptr);
        return done.get();
    }
};

struct Figures {
    double median_us, p99_us, worst_us;
};

template <typename F>
Figures time_passes(int passes, F pass) {
    std::vector<double> us;
    us.reserve(passes);
    for (int i = 0; i < passes; ++i) {
        const auto t0 = Clock::now();
        pass();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100], us.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 20000;
    char pattern[] = "/tmp/signin-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::filesystem::path dir = pattern;
    ::setenv("VELUN_SIGNIN_DIR", pattern, 1);
    std::ofstream(dir / "signed-out-at") << "1767182400000\n";
    velun::signin::LAST_SIGNED_OUT_SEEN.store(velun::signin::read_signed_out_at(dir));

    Loop loop;
    const velun::signin::WatchTarget target{[] { return true; },
                                            [](const std::string&) { return true; },
                                            [&] { return loop.exchange(); }};
    const velun::signin::WatchTarget no_window{
        [] { return true; }, [](const std::string&) { return true; }, [] { return true; }};
    const auto start = "https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18";
    const Figures file = time_passes(
        passes, [&] { (void)velun::signin::check_signed_out_elsewhere_on(no_window, start); });
    const Figures exchange = time_passes(passes, [&] { (void)loop.exchange(); });
    const Figures whole = time_passes(
        passes, [&] { (void)velun::signin::check_signed_out_elsewhere_on(target, start); });
    std::filesystem::remove_all(dir);

    std::printf("one watch pass, %d passes each (no new stamp, so no clear or load)\n", passes);
    std::printf("%-34s%12s%12s%12s\n", "part", "median", "p99", "worst");
    const auto row = [](const char* name, const Figures& f) {
        std::printf("%-34s%9.1f us%9.1f us%9.1f us\n", name, f.median_us, f.p99_us, f.worst_us);
    };
    row("directory + stamp read and parse", file);
    row("one event-loop exchange", exchange);
    row("whole pass", whole);
    std::printf("no lock is taken and no request is sent in a pass\n");
    return 0;
}
