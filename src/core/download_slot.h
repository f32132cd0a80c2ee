#pragma once
// One download in progress, held as managed state of the application.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace velun::core {

struct DownloadSlot {
    std::optional<std::filesystem::path> path;
    std::uint64_t total = 0;
    std::uint64_t received = 0;
};

// The self-update download.
struct UpdateSlot {
    std::mutex mu;
    DownloadSlot slot;
};

// Downloads of catalogue programs.
struct SudrimSlot {
    std::mutex mu;
    DownloadSlot slot;
};

}  // namespace velun::core
