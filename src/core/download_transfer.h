#pragma once
// Begin, chunk and cancel on a download slot, shared by the self-update and the catalogue. The
// page sends an installer as base64 chunks; each chunk is appended to a file in the slot's
// directory below the temporary directory.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "download_slot.h"

namespace velun::core {

inline constexpr std::string_view UPDATE_DOWNLOAD_DIR = "velun-update";
inline constexpr std::string_view SUDRIM_DOWNLOAD_DIR = "velun-sudrim";
inline constexpr std::string_view NO_DOWNLOAD = "no download in progress";

// The value of TMPDIR as it stands when set, else /tmp.
[[nodiscard]] std::filesystem::path temp_dir();

// A path as text for the page, invalid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// Creates `dir_name` below the temporary directory when missing and refuses it unless it is a
// real directory (no link) owned by this user and writable by nobody else: the name is fixed
// and the directory shared, so another user could otherwise swap a finished download. Gives
// an open descriptor of the checked directory.
[[nodiscard]] std::expected<int, std::string> open_download_dir(std::string_view dir_name);

// Cleans `filename`, creates the empty file in the slot's directory and makes it the slot's
// download (the one before stays on disk). The file's path as text.
[[nodiscard]] std::expected<std::string, std::string> begin_download(std::mutex& mu,
                                                                     DownloadSlot& slot,
                                                                     std::string_view dir_name,
                                                                     std::string_view filename,
                                                                     std::uint64_t total);

struct ChunkProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
};

// Decodes `data` (before locking) and appends it to the slot's file, opened for this chunk only.
[[nodiscard]] std::expected<ChunkProgress, std::string> append_chunk(std::mutex& mu,
                                                                     DownloadSlot& slot,
                                                                     std::string_view data);

// Forgets the slot's download and deletes its file; never fails.
void cancel_download(std::mutex& mu, DownloadSlot& slot);

// The slot's fields at one moment; `take` also empties the path, so the slot is idle after it.
[[nodiscard]] DownloadSlot read_slot(std::mutex& mu, const DownloadSlot& slot);
[[nodiscard]] DownloadSlot take_slot(std::mutex& mu, DownloadSlot& slot);

// The size of the file at `path` following links, when it can be read.
[[nodiscard]] std::optional<std::uint64_t> size_on_disk(const std::filesystem::path& path);

}  // namespace velun::core
