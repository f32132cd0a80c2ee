#include "url/session_url.h"

#include "base/utf8.h"
#include "settings.h"

namespace velun::signin {

std::string percent_encode_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string next_path_of(std::string_view address) {
    std::string_view text = base::utf8::trim_unicode_space(address);
    if (auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
        text.remove_prefix(scheme_end + 3);
    }
    const auto start = text.find_first_of("/?#");
    if (start == std::string_view::npos) return "/";
    std::string_view candidate = text.substr(start);
    std::string result;
    if (candidate.front() != '/') result.push_back('/');
    result.append(candidate);
    // A leading "//" would make `next` a reference to another host. Browsers read a
    // backslash in an https path as "/", so a leading run of both becomes one "/".
    const std::size_t run = result.find_first_not_of("/\\");
    // Built by appending rather than as "/" + substr: g++ 12 at -O2 takes that sum for an
    // overlapping copy and warns (-Wrestrict, GCC bug 105329) where none exists.
    std::string path(1, '/');
    if (run != std::string::npos) path.append(std::string_view(result).substr(run));
    return path;
}

std::string sso_session_url(std::string_view ticket, std::string_view next_path) {
    std::string url(velun::settings::PLATFORM_ORIGIN);
    url += "/api/sso/session?ticket=";
    url += percent_encode_component(ticket);
    url += "&next=";
    url += percent_encode_component(next_path);
    return url;
}

}  // namespace velun::signin
