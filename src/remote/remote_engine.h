#pragma once
// The platform's remote-desktop engine, an outside program: where it is, how it is run and
// what the shell reads of its output. Only the remote-desktop panel's build drives it; every
// other build refuses before it looks for the engine.
//
// The functions take what the shipped commands fix (the compiled-in start address, the
// engine's places, the time bounds) as a Setting, so tests can run them as that build would.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace velun::remote {

// The compiled-in start address of the remote-desktop panel holds this.
inline constexpr std::string_view BUILD_MARK = "/app/remote-desktop";
inline constexpr std::string_view NOT_THIS_APP = "not the remote-desktop app";

inline constexpr std::string_view ENGINE_FILE = "velunremotedesktop";
inline constexpr std::string_view ENGINE_DIR = "engine";  // beside the shell's executable
inline constexpr std::string_view ENGINE_OPT_PATH = "/opt/velun-remote-desktop/velunremotedesktop";
inline constexpr std::string_view ENGINE_USR_PATH = "/usr/bin/velunremotedesktop";
inline constexpr std::string_view ENGINE_SERVICE = "velun-remote-desktop.service";

inline constexpr std::size_t RD_PASSWORD_MIN_CHARS = 8;    // Unicode scalar values
inline constexpr std::size_t RD_PASSWORD_MAX_BYTES = 128;  // of UTF-8

// An engine run (--velun-info, --velun-new-password) answers at once; one that has not ended
// after this hangs, and holding a worker for ever would starve the other commands.
inline constexpr std::chrono::milliseconds ENGINE_TIME_LIMIT{30'000};
// `systemctl --user start` waits for the unit's start job, which systemd itself ends after its
// default start time-out of 90 s; this bound only catches a systemctl that hangs on its own.
inline constexpr std::chrono::milliseconds SERVICE_TIME_LIMIT{120'000};

struct Setting {
    std::string_view start_url;                       // the compiled-in address, not this run's
    std::vector<std::filesystem::path> engine_paths;  // the engine's candidates, in order
    std::chrono::milliseconds engine_limit = ENGINE_TIME_LIMIT;
    std::chrono::milliseconds service_limit = SERVICE_TIME_LIMIT;
};

// What the shipped commands use: DEFAULT_START_URL, engine_candidates() and the bounds above.
[[nodiscard]] Setting shipped_setting();

[[nodiscard]] bool is_remote_desktop_build(std::string_view start_url);

// The engine's places, in order: "engine/velunremotedesktop" in the folder of the shell's own
// executable (left out when that cannot be read), then ENGINE_OPT_PATH, then ENGINE_USR_PATH.
[[nodiscard]] std::vector<std::filesystem::path> engine_candidates();

// The first candidate that is a regular file (symbolic links followed). Whether it is
// executable is not tested: a run of one that is not fails with the system's text.
[[nodiscard]] std::optional<std::filesystem::path> find_engine_binary(
    const std::vector<std::filesystem::path>& candidates);

// Runs the engine with the one argument, no shell, APPDIR set to the engine's folder and
// input from the null device. Its output decoded (U+FFFD for bad bytes) and trimmed of
// Unicode white space; its error and exit status are dropped. Fails with the system's text
// when it cannot start, or "timed out" after `limit`.
[[nodiscard]] std::expected<std::string, std::string> run_engine_capture(
    const std::filesystem::path& engine, std::string_view argument,
    std::chrono::milliseconds limit = ENGINE_TIME_LIMIT);

// At least RD_PASSWORD_MIN_CHARS characters, at most RD_PASSWORD_MAX_BYTES bytes, no quotation
// mark or apostrophe, and no NUL (an argument ends at a NUL, so the engine would set a
// shorter password than the one the user typed).
[[nodiscard]] bool password_acceptable(std::string_view password);

// The answer of velun_rd_info from the engine's --velun-info output: its first line that
// begins with '{' as an object (an empty one when there is none or it does not parse), with
// `installed` true and `id` null unless `service` is the JSON value true.
[[nodiscard]] fw::Json engine_info_from_output(std::string_view output);

using Done = std::expected<void, std::string>;

// Starts the engine's user service; null whatever systemctl's exit status.
[[nodiscard]] Done rd_start(const Setting& s);
// The password rules, then the engine, then `pkexec ENGINE --password PASSWORD`, waited for
// without a bound: the authorization waits for the user. A refused authorization succeeds.
[[nodiscard]] Done rd_set_password(const Setting& s, const std::string& password);
// Runs the engine with --velun-new-password; its output is dropped.
[[nodiscard]] Done rd_new_password(const Setting& s);
// {"installed": false} without an engine, else engine_info_from_output of --velun-info.
[[nodiscard]] std::expected<fw::Json, std::string> rd_info(const Setting& s);

}  // namespace velun::remote
