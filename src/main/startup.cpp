#include "startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/utf8.h"
#include "persian_locale.h"
#include "url/url.h"

namespace velun::shell {
namespace {

// A variable that is unset or not valid Unicode counts as unset.
std::optional<std::string_view> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string_view s(v);
    if (!base::utf8::is_valid(s)) return std::nullopt;
    return s;
}

}  // namespace

std::string choose_start_url(const std::vector<std::string>& args) {
    const std::string fallback(DEFAULT_START_URL);
    if (args.empty()) return fallback;
    const std::string& candidate = args.front();
    auto parsed = fw::url::parse(candidate);
    auto base = fw::url::parse(DEFAULT_START_URL);
    if (!parsed || !base) return fallback;
    if (parsed->scheme == "https" && parsed->host && base->host && *parsed->host == *base->host) {
        return candidate;  // exactly as typed, not the parser's serialisation
    }
    return fallback;
}

std::string window_title_for_locale() {
    std::optional<std::string_view> locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto v = env_text(name)) {
            auto t = base::utf8::trim_unicode_space(*v);
            if (!t.empty()) {
                locale = t;
                break;
            }
        }
    }
    if (!locale) return std::string(TITLE_DEFAULT);
    if (*locale == "C" || *locale == "POSIX" || locale->starts_with("C."))
        return std::string(TITLE_DEFAULT);

    std::string_view tag = *locale;
    if (auto language = env_text("LANGUAGE")) {
        std::string_view rest = base::utf8::trim_unicode_space(*language);
        while (true) {
            size_t colon = rest.find(':');
            std::string_view piece = base::utf8::trim_unicode_space(rest.substr(0, colon));
            if (!piece.empty()) {
                tag = piece;
                break;
            }
            if (colon == std::string_view::npos) break;
            rest = rest.substr(colon + 1);
        }
    }
    return std::string(signin::is_persian_locale(tag) ? TITLE_PERSIAN : TITLE_DEFAULT);
}

void set_env_to_one(const char* name) {
    if (::setenv(name, "1", 1) != 0) {
        std::fprintf(stderr, "failed to set environment variable %s to \"1\": %s\n", name,
                     std::strerror(errno));
        std::abort();
    }
}

void apply_webkit_env_defaults() {
    for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
        // Present with any value, even empty or not Unicode, means the user chose.
        if (std::getenv(name) == nullptr) set_env_to_one(name);
    }
}

}  // namespace velun::shell
