#pragma once
// The sign-out watch: when another program of this user signs out everywhere, window `main`
// drops its site data and shows the start address again, on focus or within about 1.5 s.

#include <functional>
#include <string>
#include <string_view>

#include "window.h"

namespace velun::signin {

// What one check does to window `main`. Each reports whether the framework took it.
struct WatchTarget {
    std::function<bool()> clear_site_data;
    std::function<bool(const std::string&)> load;
    std::function<bool()> answers;  // window `main` still answers (its current address)
};

// Window `main` and this run's start address; the focus listener and the watcher thread
// each own one.
struct SignoutWatch {
    fw::Window window;
    std::string start_url;
};

// When the stamp is newer than LAST_SIGNED_OUT_SEEN: takes it, logs, clears the site data
// and loads the start address. True while the window answers.
[[nodiscard]] bool check_signed_out_elsewhere_on(const WatchTarget& target,
                                                 std::string_view start_url);
[[nodiscard]] bool check_signed_out_elsewhere(const SignoutWatch& watch,
                                              std::string_view start_url);

// The focus listener of window `main`: a check whenever it gains the focus.
void on_window_focus_signin_check(const SignoutWatch& watch, bool focused);

// Body of the watcher thread: a check 1.5 s after the end of the previous one, until window
// `main` no longer answers.
void signout_watch_thread(SignoutWatch watch) noexcept;

// The setup step's last part: with sharing on (read again here), the focus listener on
// `main` and the detached watcher thread. A thread that cannot start is fatal.
void watch_main_window(const fw::Window& main, std::string_view start_url);

}  // namespace velun::signin
