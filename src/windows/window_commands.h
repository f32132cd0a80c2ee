#pragma once
// The page's window, gate and readiness commands.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "command.h"
#include "request.h"
#include "window.h"

namespace velun::windows {

void cmd_window_ctl(fw::Request& r);
void cmd_open_window(fw::Request& r);
void cmd_open_app_window(fw::Request& r);
void cmd_gate(fw::Request& r);
void cmd_app_ready(fw::Request& r);

inline constexpr std::array WINDOW_COMMANDS = {
    // Window operations from a worker become ordered messages to the event-loop thread.
    core::Command{"velun_window_ctl", core::Runs::AsyncWorker, cmd_window_ctl},
    core::Command{"velun_open_window", core::Runs::AsyncWorker, cmd_open_window},
    core::Command{"velun_open_app_window", core::Runs::EventLoopThread, cmd_open_app_window},
    core::Command{"velun_gate_open", core::Runs::EventLoopThread, cmd_gate},
    core::Command{"velun_gate_show", core::Runs::EventLoopThread, cmd_gate},
    core::Command{"velun_app_ready", core::Runs::EventLoopThread, cmd_app_ready},
};

inline constexpr std::size_t MAX_WINDOW_LABEL_CHARS = 48;
inline constexpr std::string_view DEFAULT_WINDOW_LABEL = "velun-game";
inline constexpr std::string_view DEFAULT_WINDOW_TITLE = "\u0648\u0644\u0646";

using CommandResult = std::expected<void, std::string>;

[[nodiscard]] CommandResult window_ctl(const fw::Window& window, std::string_view op,
                                       std::optional<double> width, std::optional<double> height);
[[nodiscard]] CommandResult open_window(const std::string& url, std::optional<double> width,
                                        std::optional<double> height,
                                        const std::optional<std::string>& label,
                                        const std::optional<std::string>& title);
[[nodiscard]] CommandResult open_app_window(const std::string& url);
// Both act only for the own page: by what the call carried when it arrived and by what the
// calling window shows now.
[[nodiscard]] CommandResult gate_show(const fw::Request& request);
[[nodiscard]] CommandResult app_ready(const fw::Request& request);

// Inner sizes in logical pixels: the arguments (or 1280 x 800) limited to what each command allows.
struct InnerSize {
    double width;
    double height;
};
// `velun_window_ctl` "size": 320..7680 x 240..4320.
[[nodiscard]] InnerSize window_ctl_size(std::optional<double> width, std::optional<double> height);
// A new window of `velun_open_window`: 480..7680 x 360..4320.
[[nodiscard]] InnerSize open_window_size(std::optional<double> width, std::optional<double> height);

[[nodiscard]] std::string filter_window_label(const std::optional<std::string>& label);
[[nodiscard]] std::string default_open_window_title(const std::optional<std::string>& title);

// Which of the address check's steps refused, or the parsed address's serialisation.
enum class AddressRefusal { NoPanelAddress, BadAddress, ForeignHost };
[[nodiscard]] std::expected<std::string, AddressRefusal> check_target_address(std::string_view url);

}  // namespace velun::windows
