#include "download_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

// The download directory `dir` when it is a real directory (no link) owned by this user and
// writable by nobody else, as an open descriptor.
std::expected<int, std::string> open_checked_dir(const std::filesystem::path& dir) {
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

// Hand-over names are unique within this process; another shell on the same folder has its own
// process number, and a name left over from an earlier run is skipped.
std::atomic<unsigned long> handover_serial{0};
constexpr int HANDOVER_TRIES = 64;

std::string next_handover_name(const std::string& leaf) {
    return handover_name(leaf, static_cast<unsigned long>(::getpid()), handover_serial++);
}

// Renames `from` to `to` in `dir` without replacing anything.
int rename_noreplace(int dir, const char* from, const char* to) {
    if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a link never replaces either.
    if (::linkat(dir, from, dir, to, 0) != 0) return errno;
    (void)::unlinkat(dir, from, 0);
    return 0;
}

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
    return open_checked_dir(dir);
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

DownloadCheck check_download(std::optional<std::uint64_t> size, std::uint64_t total,
                             std::uint64_t received) noexcept {
    if (!size || *size == 0 || *size != received) return DownloadCheck::Incomplete;
    if (total > 0 && total != received) return DownloadCheck::SizeMismatch;
    return DownloadCheck::Complete;
}

HandedOverFile::HandedOverFile(base::UniqueFd dir, std::string name, std::filesystem::path download,
                               std::uint64_t total, std::uint64_t received, AtEnd at_end) noexcept
    : dir_(std::move(dir)),
      name_(std::move(name)),
      path_(download.parent_path() / name_),
      download_(std::move(download)),
      total_(total),
      received_(received),
      at_end_(at_end) {}

HandedOverFile::HandedOverFile(HandedOverFile&& other) noexcept
    : dir_(std::move(other.dir_)),
      name_(std::exchange(other.name_, {})),
      path_(std::move(other.path_)),
      download_(std::move(other.download_)),
      total_(other.total_),
      received_(other.received_),
      at_end_(other.at_end_) {}

HandedOverFile::~HandedOverFile() {
    if (at_end_ == AtEnd::Restore)
        restore();
    else
        discard();
}

void HandedOverFile::restore() noexcept {
    if (name_.empty() || !dir_) return;
    // Gone already when an installer consumed it. Any other failure, a newer download's name
    // first of all, must not leave it hidden where no command reaches it.
    const int err = rename_noreplace(dir_.get(), name_.c_str(), download_.filename().c_str());
    if (err != 0 && err != ENOENT) (void)::unlinkat(dir_.get(), name_.c_str(), 0);
    name_.clear();
}

void HandedOverFile::discard() noexcept {
    if (!name_.empty() && dir_) (void)::unlinkat(dir_.get(), name_.c_str(), 0);
    name_.clear();
}

std::expected<HandedOverFile, std::string> take_download(std::mutex& mu, DownloadSlot& slot) {
    // Opened before locking; the slot's file lies in the directory that begin checked.
    std::optional<std::filesystem::path> dir_path;
    {
        std::lock_guard lock(mu);
        if (slot.path) dir_path = slot.path->parent_path();
    }
    auto dir = dir_path ? open_checked_dir(*dir_path) : std::expected<int, std::string>(-1);
    base::UniqueFd dir_fd(dir.value_or(-1));

    std::lock_guard lock(mu);
    DownloadSlot taken = slot;
    slot.path.reset();
    if (!taken.path) return std::unexpected(std::string(NO_DOWNLOAD));
    if (!dir_fd || taken.path->parent_path() != *dir_path)
        return std::unexpected(std::string(INCOMPLETE_DOWNLOAD));
    const std::string leaf = taken.path->filename().native();
    // Under the lock: a begin or cancel that follows finds its name free or the slot idle.
    for (int i = 0; i < HANDOVER_TRIES; ++i) {
        std::string name = next_handover_name(leaf);
        int err = rename_noreplace(dir_fd.get(), leaf.c_str(), name.c_str());
        if (err == EEXIST) continue;
        if (err != 0) return std::unexpected(std::string(INCOMPLETE_DOWNLOAD));
        return HandedOverFile(std::move(dir_fd), std::move(name), std::move(*taken.path),
                              taken.total, taken.received, HandedOverFile::AtEnd::Restore);
    }
    return std::unexpected(os_error(EEXIST));
}

std::expected<HandedOverFile, std::string> copy_download(std::mutex& mu, const DownloadSlot& slot) {
    DownloadSlot d;
    base::UniqueFd source;
    {
        // The bytes as the slot counted them: no chunk lands between the copy of the fields and
        // the open. A later chunk grows the source beyond `received`, which the size check sees.
        std::lock_guard lock(mu);
        d = slot;
        if (d.path)
            source = base::UniqueFd(::open(d.path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!d.path) return std::unexpected(std::string(NO_DOWNLOAD));
    if (!source) return std::unexpected(std::string(INCOMPLETE_DOWNLOAD));
    auto dir = open_checked_dir(d.path->parent_path());
    if (!dir) return std::unexpected(dir.error());
    base::UniqueFd dir_fd(*dir);

    const std::string leaf = d.path->filename().native();
    for (int i = 0; i < HANDOVER_TRIES; ++i) {
        std::string name = next_handover_name(leaf);
        base::UniqueFd copy(::openat(dir_fd.get(), name.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (copy.get() < 0 && errno == EEXIST) continue;
        if (copy.get() < 0) return std::unexpected(os_error(errno));
        HandedOverFile file(std::move(dir_fd), std::move(name), std::move(*d.path), d.total,
                            d.received, HandedOverFile::AtEnd::Remove);
        if (auto copied = base::copy_all(source.get(), copy.get()); !copied)
            return std::unexpected(os_error(copied.error()));
        return file;
    }
    return std::unexpected(os_error(EEXIST));
}

}  // namespace velun::core
