#include "store/signin_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "signin_log.h"

namespace velun::signin {
namespace {

std::string_view env_view(const char* name) noexcept {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
}

bool env_set_nonempty(const char* name) noexcept { return !env_view(name).empty(); }

// O_NOFOLLOW does not hold for a path that ends in "/", so those are cut off first.
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::atomic<bool> g_refusal_noted{false};

// ENOENT is a directory that simply does not exist yet; everything else that stops the
// directory from being used means it is not the user's own real directory.
std::expected<base::UniqueFd, int> refused(const std::string& path, int error) noexcept {
    if (error != ENOENT && error != ENOMEM && !g_refusal_noted.exchange(true)) {
        try {
            // The path is the user's own setting or the computed default, never a secret.
            std::string line(LOG_DIR_REFUSED);
            line.append(base::utf8::is_valid(path) ? path
                                                   : std::string("(a path that is not UTF-8)"));
            signin_log(line);
        } catch (...) {
        }
    }
    return std::unexpected(error);
}

}  // namespace

std::uint32_t home_hash_of(std::string_view bytes) noexcept {
    // The low 32 bits of 64-bit FNV-1a only depend on the low 32 bits of its state.
    std::uint32_t state = 0x84222325u;
    for (char c : bytes) {
        state ^= static_cast<std::uint8_t>(c);
        state *= 0x1b3u;
    }
    return state;
}

std::uint32_t home_hash() noexcept {
    const char* home = std::getenv("HOME");
    if (!home || !base::utf8::is_valid(home)) return home_hash_of({});
    return home_hash_of(home);
}

std::filesystem::path shared_signin_dir() {
    if (env_set_nonempty("VELUN_SIGNIN_DIR"))
        return std::filesystem::path(env_view("VELUN_SIGNIN_DIR"));
    std::filesystem::path base;
    if (env_set_nonempty("XDG_RUNTIME_DIR")) {
        base = env_view("XDG_RUNTIME_DIR");
    } else if (env_set_nonempty("TMPDIR")) {
        base = env_view("TMPDIR");
    } else {
        // An empty TMPDIR counts as unset: an empty base would put the directory in the
        // current working directory.
        base = "/tmp";
    }
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(home_hash()));
    return base / (std::string(SIGNIN_DIR_PREFIX) + digits);
}

int make_dirs(const std::filesystem::path& dir, mode_t mode) noexcept {
    try {
        const std::string path = dir.native();
        if (path.empty()) return ENOENT;
        // Create each prefix in turn; an existing component is fine.
        for (std::size_t pos = 1; pos <= path.size(); ++pos) {
            if (pos != path.size() && path[pos] != '/') continue;
            if (path[pos - 1] == '/') continue;
            const std::string prefix = path.substr(0, pos);
            if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return errno;
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return errno;
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    } catch (...) {
        return ENOMEM;
    }
}

std::expected<base::UniqueFd, int> open_owned_dir(const std::filesystem::path& dir) noexcept {
    try {
        const std::string path = without_trailing_slashes(dir.native());
        if (path.empty()) return std::unexpected(ENOENT);
        base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) return refused(path, errno);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return refused(path, errno);
        if (!S_ISDIR(st.st_mode)) return refused(path, ENOTDIR);
        if (st.st_uid != ::geteuid()) return refused(path, EPERM);
        return fd;
    } catch (...) {
        return std::unexpected(ENOMEM);
    }
}

namespace detail {
void reset_dir_refusal_note() noexcept { g_refusal_noted.store(false); }
}  // namespace detail

}  // namespace velun::signin
