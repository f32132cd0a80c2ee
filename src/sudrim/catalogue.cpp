#include "catalogue.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "base/glib_ptr.h"
#include "base/lexical_path.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "base/write_all.h"
#include "child_process.h"
#include "download_names.h"
#include "download_transfer.h"

namespace velun::sudrim {
namespace {

constexpr std::string_view APPIMAGE_SUFFIX = ".appimage";
constexpr std::string_view APPIMAGE_NAME_SUFFIX = ".AppImage";
constexpr char NOT_REGULAR[] =
    "the source path is neither a regular file nor a symlink to a regular file";

std::string os_error(int err) { return std::system_category().message(err); }

// HOME when it is set and UTF-8.
std::optional<std::string> home_dir() {
    const char* home = std::getenv("HOME");
    if (!home || !base::utf8::is_valid(home)) return std::nullopt;
    return std::string(home);
}

// Copies `from` over `to` with the source's permission bits. The copy is written beside the
// target and renamed over it, so a link at the target is replaced rather than followed and a
// running program of that name keeps its own file.
std::expected<void, std::string> copy_replacing(const std::filesystem::path& from,
                                                const std::filesystem::path& to) {
    base::UniqueFd src(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (src.get() < 0) return std::unexpected(os_error(errno));
    struct stat st {};
    if (::fstat(src.get(), &st) != 0) return std::unexpected(os_error(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(NOT_REGULAR));

    static std::atomic<unsigned> serial{0};
    std::filesystem::path tmp = to;
    tmp += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    (void)::unlink(tmp.c_str());
    {
        base::UniqueFd dst(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  st.st_mode & 07777));
        if (dst.get() < 0) return std::unexpected(os_error(errno));
        auto copied = base::copy_all(src.get(), dst.get());
        if (copied && ::fchmod(dst.get(), st.st_mode & 07777) != 0) copied = std::unexpected(errno);
        if (!copied) {
            (void)::unlink(tmp.c_str());
            return std::unexpected(os_error(copied.error()));
        }
    }
    if (::rename(tmp.c_str(), to.c_str()) != 0) {
        int err = errno;
        (void)::unlink(tmp.c_str());
        return std::unexpected(os_error(err));
    }
    return {};
}

std::expected<fw::Json, std::string> install_appimage(const std::filesystem::path& download,
                                                      const std::filesystem::path& file) {
    auto home = home_dir();
    if (!home) return std::unexpected(std::string("no home"));
    const std::filesystem::path apps = std::filesystem::path(*home) / "Applications";
    std::error_code ec;
    std::filesystem::create_directories(apps, ec);
    if (ec) return std::unexpected(ec.message());
    const std::filesystem::path name = download.filename();
    if (name.empty()) return std::unexpected(std::string("bad name"));
    const std::filesystem::path installed = apps / name;
    if (auto copied = copy_replacing(file, installed); !copied)
        return std::unexpected(copied.error());
    (void)::unlink(file.c_str());
    if (::chmod(installed.c_str(), 0755) != 0) return std::unexpected(os_error(errno));
    return fw::Json{{"exit", 0}, {"path", core::path_text(installed)}};
}

std::expected<fw::Json, std::string> install_deb(const std::filesystem::path& file) {
    auto child =
        core::spawn({"pkexec", "apt-get", "install", "-y", file.native()}, core::Streams::Inherit);
    if (!child) return std::unexpected(os_error(child.error()));
    std::optional<int> status = child->wait();
    (void)::unlink(file.c_str());
    int code = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return fw::Json{{"exit", code}};
}

struct DirClose {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string program_name(std::string_view file_name) {
    while (file_name.ends_with(APPIMAGE_NAME_SUFFIX))
        file_name.remove_suffix(APPIMAGE_NAME_SUFFIX.size());
    return std::string(file_name);
}

std::string program_version(std::string_view file_name) {
    std::size_t i = 0;
    while (i < file_name.size()) {
        std::size_t end = i;
        while (end < file_name.size() && (is_digit(file_name[end]) || file_name[end] == '.')) ++end;
        std::string_view piece = file_name.substr(i, end - i);
        if (!piece.empty() && is_digit(piece.front()) &&
            piece.find('.') != std::string_view::npos) {
            piece.remove_suffix(piece.size() - piece.find_last_not_of('.') - 1);
            return std::string(piece);
        }
        i = end + 1;
    }
    return "";
}

std::expected<fw::Json, std::string> install_package_blocking(const std::string& download,
                                                              const std::string& kind,
                                                              const std::filesystem::path& file) {
    const std::string lower = core::ascii_lower(download);
    if (lower.ends_with(APPIMAGE_SUFFIX) || core::ascii_lower(kind) == "appimage")
        return install_appimage(download, file);
    if (lower.ends_with(".deb")) return install_deb(file);
    return std::unexpected(std::string("unknown package kind"));
}

fw::Json list_installed_appimages_blocking() {
    fw::Json list = fw::Json::array();
    auto home = home_dir();
    if (!home) return list;
    const std::filesystem::path apps = std::filesystem::path(*home) / "Applications";
    const std::unique_ptr<DIR, DirClose> dir(::opendir(apps.c_str()));
    if (!dir) return list;
    for (;;) {
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break;  // the end, or a read error: what was gathered stands
        std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..") continue;
        std::string name = base::utf8::make_valid(raw);
        if (!core::ends_with_ascii_nocase(name, APPIMAGE_SUFFIX)) continue;
        list.push_back(fw::Json{{"key", name},
                                {"name", program_name(name)},
                                {"version", program_version(name)},
                                {"location", core::path_text(apps / std::string(raw))}});
    }
    return list;
}

std::expected<void, std::string> launch_program(std::string_view path) {
    const auto first = path.find_first_not_of('"');
    path = first == std::string_view::npos
               ? std::string_view()
               : path.substr(first, path.find_last_not_of('"') - first + 1);
    // The word must stand in what the path names, not in a folder the text then leaves through
    // "..": the test and the start both take the folded form. Folding by the text leaves links
    // to the system, so a link the user made still starts its program.
    const std::string resolved = base::lexically_normal(path);
    base::GCharPtr lower(g_utf8_strdown(resolved.c_str(), static_cast<gssize>(resolved.size())));
    const std::string_view lowered = lower ? std::string_view(lower.get()) : std::string_view();
    if (lowered.find("velun") == std::string_view::npos &&
        lowered.find("\xd9\x88\xd9\x84\xd9\x86") == std::string_view::npos)
        return std::unexpected(std::string("not a Velun program"));
    // No file has a NUL in its path; the system would read the text only up to it.
    struct stat st {};
    if (resolved.find('\0') != std::string::npos || ::stat(resolved.c_str(), &st) != 0)
        return std::unexpected(std::string("not installed"));
    // The checked file itself: a name without a slash would otherwise be looked up on PATH.
    const std::string program =
        resolved.find('/') == std::string::npos ? "./" + resolved : resolved;
    auto child = core::spawn({program}, core::Streams::Inherit);
    if (!child) return std::unexpected(os_error(child.error()));
    std::move(*child).reap_in_background();
    return {};
}

}  // namespace velun::sudrim
