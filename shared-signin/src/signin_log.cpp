#include "signin_log.h"

#include <unistd.h>

#include <string>

#include "base/write_all.h"

namespace velun::signin {

void signin_log(std::string_view message) noexcept {
    try {
        std::string line;
        line.reserve(LOG_PREFIX.size() + message.size() + 1);
        line.append(LOG_PREFIX).append(message).push_back('\n');
        // A failure means standard error is gone; there is nowhere else to report.
        (void)base::write_all(STDERR_FILENO, line);
    } catch (...) {
        // Out of memory while building one log line: drop the line.
    }
}

}  // namespace velun::signin
