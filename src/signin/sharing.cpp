#include "sharing.h"

#include <cstdlib>
#include <string_view>

#include "utf8_text.h"

namespace velun::signin {

bool shared_signin_enabled() {
    const char* v = std::getenv("VELUN_SHARED_SIGNIN");
    if (!v || !core::utf8::is_valid(v)) return true;
    return core::utf8::trim_unicode_space(v) != "0";
}

}  // namespace velun::signin
