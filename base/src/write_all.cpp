#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>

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

}  // namespace base
