#include "download_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"
#include "base/utf8.h"
#include "base/write_all.h"
#include "base64.h"
#include "download_names.h"

namespace velun::core {
namespace {

std::string os_error(int err) { return std::system_category().message(err); }

}  // namespace

std::filesystem::path temp_dir() {
    const char* dir = std::getenv("TMPDIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

std::string path_text(const std::filesystem::path& path) {
    return base::utf8::make_valid(path.native());
}

std::expected<int, std::string> open_download_dir(std::string_view dir_name) {
    const std::filesystem::path base = temp_dir();
    const std::filesystem::path dir = base / dir_name;
    std::error_code ec;
    if (!base.empty())
        std::filesystem::create_directories(base, ec);  // an empty TMPDIR: the working folder
    if (ec) return std::unexpected(ec.message());
    // Made without group and other write, so that the check below accepts what was just made
    // whatever the file-creation mask.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));

    const std::string refused = "refusing the download directory " + path_text(dir) + ": ";
    base::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        int err = errno;
        // With O_DIRECTORY a link is reported as "not a directory"; tell the two apart.
        struct stat link {};
        if ((err == ELOOP || err == ENOTDIR) && ::lstat(dir.c_str(), &link) == 0 &&
            S_ISLNK(link.st_mode))
            return std::unexpected(refused + "it is a symbolic link");
        if (err == ENOTDIR) return std::unexpected(refused + "it is not a directory");
        return std::unexpected(os_error(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(refused + "it is not a directory");
    if (st.st_uid != ::geteuid()) return std::unexpected(refused + "it belongs to another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return std::unexpected(refused + "others can write to it");
    return fd.release();
}

std::expected<std::string, std::string> begin_download(std::mutex& mu, DownloadSlot& slot,
                                                       std::string_view dir_name,
                                                       std::string_view filename,
                                                       std::uint64_t total) {
    InstallerName name = sanitize_file_name(filename);
    if (!name.error.empty()) return std::unexpected(std::string(name.error));

    auto dir = open_download_dir(dir_name);
    if (!dir) return std::unexpected(dir.error());
    base::UniqueFd dir_fd(*dir);
    // Relative to the checked directory and never through a link, so the file is the one the
    // slot will name.
    base::UniqueFd file(::openat(dir_fd.get(), name.name.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0) return std::unexpected(os_error(errno));

    const std::filesystem::path path = temp_dir() / dir_name / name.name;
    std::lock_guard lock(mu);
    slot.path = path;
    slot.total = total;
    slot.received = 0;
    return path_text(path);
}

std::expected<ChunkProgress, std::string> append_chunk(std::mutex& mu, DownloadSlot& slot,
                                                       std::string_view data) {
    std::optional<std::vector<std::uint8_t>> bytes = base64_decode(data);
    if (!bytes) return std::unexpected(std::string(BAD_BASE64));

    std::lock_guard lock(mu);
    if (!slot.path) return std::unexpected(std::string(NO_DOWNLOAD));
    // Opened for this chunk only; a missing file is not made again.
    base::UniqueFd file(::open(slot.path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(os_error(errno));
    if (auto written = base::write_all(file.get(), bytes->data(), bytes->size()); !written)
        return std::unexpected(os_error(written.error()));
    slot.received += bytes->size();
    return ChunkProgress{slot.received, slot.total};
}

void cancel_download(std::mutex& mu, DownloadSlot& slot) {
    std::lock_guard lock(mu);
    std::optional<std::filesystem::path> path = std::move(slot.path);
    slot.path.reset();
    if (path) (void)::unlink(path->c_str());
    slot.total = 0;
    slot.received = 0;
}

DownloadSlot read_slot(std::mutex& mu, const DownloadSlot& slot) {
    std::lock_guard lock(mu);
    return slot;
}

DownloadSlot take_slot(std::mutex& mu, DownloadSlot& slot) {
    std::lock_guard lock(mu);
    DownloadSlot copy = slot;
    slot.path.reset();
    return copy;
}

std::optional<std::uint64_t> size_on_disk(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace velun::core
