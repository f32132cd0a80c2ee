#include "sharing.h"

#include <cstdlib>
#include <string_view>

#include "util/text.h"

namespace velun::signin {

bool shared_signin_enabled() {
    const char* v = std::getenv("VELUN_SHARED_SIGNIN");
    if (!v || !is_valid_utf8(v)) return true;
    return trim_unicode_space(v) != "0";
}

}  // namespace velun::signin
