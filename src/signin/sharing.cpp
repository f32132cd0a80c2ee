#include "sharing.h"

#include <cstdlib>
#include <string_view>

#include "base/utf8.h"

namespace velun::signin {

bool shared_signin_enabled() {
    const char* v = std::getenv("VELUN_SHARED_SIGNIN");
    if (!v || !base::utf8::is_valid(v)) return true;
    return base::utf8::trim_unicode_space(v) != "0";
}

}  // namespace velun::signin
