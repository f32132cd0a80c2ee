#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

namespace base {

std::expected<void, int> write_all(int fd, const void* data, std::size_t size) noexcept {
    const auto* rest = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, rest, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) return std::unexpected(EIO);
        rest += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, int> copy_all(int from, int to) noexcept {
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n == 0) return {};
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return std::unexpected(errno);
        break;  // not offered for these two: copy through a buffer
    }
    constexpr std::size_t size = std::size_t{1} << 20;
    const std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) return std::unexpected(ENOMEM);
    for (;;) {
        const ssize_t n = ::read(from, buf.get(), size);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (auto written = write_all(to, buf.get(), static_cast<std::size_t>(n)); !written)
            return written;
    }
}

}  // namespace base
