#include "signout_watch.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "sharing.h"
#include "signin_log.h"
#include "store/signin_dir.h"
#include "store/stamp.h"
#include "url/url.h"

namespace velun::signin {
namespace {

using namespace std::chrono_literals;

constexpr auto WATCH_PERIOD = 1s + 500'000'000ns;

WatchTarget target_of(const fw::Window& window) {
    return WatchTarget{
        [window] { return window.clear_website_data().has_value(); },
        [window](const std::string& url) { return window.load_url(url).has_value(); },
        [window] { return window.url().has_value(); },
    };
}

}  // namespace

bool check_signed_out_elsewhere_on(const WatchTarget& target, std::string_view start_url) {
    const std::int64_t stamp = read_signed_out_at(shared_signin_dir());
    if (stamp > LAST_SIGNED_OUT_SEEN.load()) {
        (void)LAST_SIGNED_OUT_SEEN.exchange(stamp);
        signin_log(LOG_SIGNED_OUT_ELSEWHERE);
        (void)target.clear_site_data();  // an error is ignored; the load still runs
        // Always this run's start address, never the session address the hand-off opened.
        if (fw::url::parse(start_url)) return target.load(std::string(start_url));
    }
    return target.answers();
}

bool check_signed_out_elsewhere(const SignoutWatch& watch, std::string_view start_url) {
    return check_signed_out_elsewhere_on(target_of(watch.window), start_url);
}

void on_window_focus_signin_check(const SignoutWatch& watch, bool focused) {
    if (focused) (void)check_signed_out_elsewhere(watch, watch.start_url);
}

void signout_watch_thread(SignoutWatch watch) noexcept {
    // Named, so that it can be told apart from the toolkit's threads.
    (void)::pthread_setname_np(::pthread_self(), "signout-watch");
    try {
        const WatchTarget target = target_of(watch.window);
        do {
            std::this_thread::sleep_for(WATCH_PERIOD);
        } while (check_signed_out_elsewhere_on(target, watch.start_url));
    } catch (...) {
        // Out of memory in a pass: the watch ends, as when the window is gone.
    }
}

void watch_main_window(const fw::Window& main, std::string_view start_url) {
    if (!shared_signin_enabled()) return;
    // The listener lives inside window `main`, so it must not keep the window alive itself.
    main.on_focus_change(
        [weak = fw::WeakWindow(main), start = std::string(start_url)](bool focused) noexcept {
            try {
                auto window = weak.lock();
                if (!window) return;
                on_window_focus_signin_check(SignoutWatch{std::move(*window), start}, focused);
            } catch (...) {
                // Out of memory in a focus check: the next focus or watcher pass tries again.
            }
        });
    try {
        std::thread(signout_watch_thread, SignoutWatch{main, std::string(start_url)}).detach();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the sign-out watcher thread cannot be started: %s\n", e.what());
        std::abort();
    }
}

}  // namespace velun::signin
