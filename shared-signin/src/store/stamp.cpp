#include "store/stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <string>

#include "base/unique_fd.h"
#include "base/utf8.h"
#include "base/write_all.h"
#include "store/signin_dir.h"

namespace velun::signin {
namespace {

const char* const kStampName = SIGNED_OUT_AT_NAME.data();

// A stamp is at most 20 digits; a larger file is not worth reading into memory.
constexpr std::size_t kMaxStampFileBytes = 4096;

std::int64_t parse_stamp(std::string_view text) noexcept {
    if (!base::utf8::is_valid(text)) return 0;
    text = base::utf8::trim_unicode_space(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
    }
    // Parse the magnitude as unsigned so that the most negative value is reachable.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) return magnitude <= max ? static_cast<std::int64_t>(magnitude) : 0;
    if (magnitude <= max) return -static_cast<std::int64_t>(magnitude);
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : 0;
}

}  // namespace

std::int64_t now_millis() noexcept {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) noexcept {
    auto dir_fd = open_owned_dir(dir);
    if (!dir_fd) return 0;
    // O_NONBLOCK so that a FIFO planted under the name cannot hang the reader.
    base::UniqueFd fd(
        ::openat(dir_fd->get(), kStampName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return 0;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    char buf[kMaxStampFileBytes + 1];
    std::size_t len = 0;
    while (len < sizeof buf) {
        const ssize_t n = ::read(fd.get(), buf + len, sizeof buf - len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (n == 0) break;
        len += static_cast<std::size_t>(n);
    }
    if (len > kMaxStampFileBytes) return 0;
    return parse_stamp(std::string_view(buf, len));
}

void write_signed_out_at(const std::filesystem::path& dir) noexcept {
    (void)make_dirs(dir, 0777);  // A failure shows up below as a directory that cannot be opened.
    auto dir_fd = open_owned_dir(dir);
    if (!dir_fd) return;
    const std::int64_t stored = read_signed_out_at(dir);
    // Saturate: at the largest value no later stamp exists, and wrapping would go back.
    const std::int64_t next = stored == std::numeric_limits<std::int64_t>::max()
                                  ? stored
                                  : std::max(now_millis(), stored + 1);
    base::UniqueFd fd(::openat(dir_fd->get(), kStampName,
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                               0666));
    if (!fd) return;
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, next);
    if (ec != std::errc()) return;
    *end++ = '\n';
    (void)base::write_all(fd.get(), text, static_cast<std::size_t>(end - text));
}

}  // namespace velun::signin
