#pragma once
// The self-update: the page streams a new build into the update slot, the shell tells every
// listening page how far it has come and, on install, starts the installer and ends itself.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "command.h"

namespace velun::update {

inline constexpr char UPDATE_PROGRESS_EVENT[] = "velun://update-progress";
inline constexpr std::chrono::milliseconds UPDATE_EXIT_DELAY{900};

// The payload of UPDATE_PROGRESS_EVENT.
struct UpdateProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::int32_t percent = -1;
};

// -1 for an unknown total (0); else received / total in percent, halves away from zero, at
// most 100.
[[nodiscard]] std::int32_t update_percent(std::uint64_t received, std::uint64_t total) noexcept;

// The payload as the page receives it: {"received":R,"total":T,"percent":P}, in this order.
[[nodiscard]] std::string update_progress_text(const UpdateProgress& p);

void cmd_update_begin(fw::Request& r);
void cmd_update_chunk(fw::Request& r);
void cmd_update_install(fw::Request& r);

// On the event-loop thread: begin and chunk write the slot's file, install copies the finished
// download to a name no page reaches and starts the installer on that copy without waiting for
// it. The slot's mutex guards its record all the same.
inline constexpr std::array UPDATE_COMMANDS = {
    core::Command{"velun_update_begin", core::Runs::EventLoopThread, cmd_update_begin},
    core::Command{"velun_update_chunk", core::Runs::EventLoopThread, cmd_update_chunk},
    core::Command{"velun_update_install", core::Runs::EventLoopThread, cmd_update_install},
};

}  // namespace velun::update
