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

#include "base/unique_fd.h"
#include "download_slot.h"

namespace velun::core {

inline constexpr std::string_view UPDATE_DOWNLOAD_DIR = "velun-update";
inline constexpr std::string_view SUDRIM_DOWNLOAD_DIR = "velun-sudrim";
inline constexpr std::string_view NO_DOWNLOAD = "no download in progress";
inline constexpr std::string_view INCOMPLETE_DOWNLOAD = "incomplete download";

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

// How a finished download compares with what its slot counted: Incomplete when its size on
// disk is unknown, 0 or not `received`; else SizeMismatch when a total was announced and
// `received` differs from it.
enum class DownloadCheck { Complete, Incomplete, SizeMismatch };
[[nodiscard]] DownloadCheck check_download(std::optional<std::uint64_t> size, std::uint64_t total,
                                           std::uint64_t received) noexcept;

// A finished download under a hand-over name in its own checked directory (see
// handover_name): no begin, chunk or cancel of the slot reaches these bytes, so what an
// installer gets is what was checked. However its holder ends (an answer, a throw, a job that
// never ran), the file never stays under the hidden name: a download taken from its slot is put
// back (or removed when a newer download has its name), a copy is removed.
class HandedOverFile {
  public:
    // What becomes of a file still held when its holder ends.
    enum class AtEnd { Restore, Remove };

    HandedOverFile(base::UniqueFd dir, std::string name, std::filesystem::path download,
                   std::uint64_t total, std::uint64_t received, AtEnd at_end) noexcept;
    HandedOverFile(HandedOverFile&& other) noexcept;
    HandedOverFile& operator=(HandedOverFile&&) = delete;
    ~HandedOverFile();

    // The name to hand to the installer.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    // The slot's name of the download: it names the program and its kind.
    [[nodiscard]] const std::filesystem::path& download() const noexcept { return download_; }
    [[nodiscard]] std::uint64_t total() const noexcept { return total_; }
    [[nodiscard]] std::uint64_t received() const noexcept { return received_; }

    // Leaves the file to a program that outlives the shell.
    void keep() noexcept { name_.clear(); }
    // Puts a file that is still there back under the download's name. When a newer download
    // has that name by now it wins, as a begin of the same name replaces a download that
    // stays: the handed file is removed.
    void restore() noexcept;
    // Removes the file now.
    void discard() noexcept;

  private:
    base::UniqueFd dir_;
    std::string name_;  // inside dir_; empty once the file is no longer ours to end
    std::filesystem::path path_;
    std::filesystem::path download_;
    std::uint64_t total_ = 0;
    std::uint64_t received_ = 0;
    AtEnd at_end_ = AtEnd::Remove;
};

// Takes the download out of the slot, which is idle afterwards whatever follows, and moves its
// file to a hand-over name while the slot is locked; restored when its holder ends. NO_DOWNLOAD for
// an idle slot, INCOMPLETE_DOWNLOAD when the file is no longer there.
[[nodiscard]] std::expected<HandedOverFile, std::string> take_download(std::mutex& mu,
                                                                       DownloadSlot& slot);

// Copies the slot's download as it stands under the lock to a hand-over name, removed when its
// holder ends; the slot and its file stay as they are and can be installed again. NO_DOWNLOAD for
// an idle slot, INCOMPLETE_DOWNLOAD when the file cannot be read, the system's text when the copy
// fails.
[[nodiscard]] std::expected<HandedOverFile, std::string> copy_download(std::mutex& mu,
                                                                       const DownloadSlot& slot);

}  // namespace velun::core
