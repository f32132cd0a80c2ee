#include "signin_log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace velun::signin {

void signin_log(std::string_view message) noexcept {
    try {
        std::string line;
        line.reserve(LOG_PREFIX.size() + message.size() + 1);
        line.append(LOG_PREFIX).append(message).push_back('\n');
        std::string_view rest = line;
        while (!rest.empty()) {
            const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // Standard error is gone; there is nowhere else to report.
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    } catch (...) {
        // Out of memory while building one log line: drop the line.
    }
}

}  // namespace velun::signin
