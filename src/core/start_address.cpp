#include "start_address.h"

#include <cstdio>
#include <cstdlib>

namespace velun::core {
namespace {

std::string* g_start_url = nullptr;

}  // namespace

const fw::url::Url& default_start_address() {
    static const fw::url::Url parsed = [] {
        auto u = fw::url::parse(DEFAULT_START_URL);
        if (!u || !u->host) {
            std::fprintf(stderr, "the compiled-in start address does not parse\n");
            std::abort();
        }
        return *u;
    }();
    return parsed;
}

const std::string& start_url() {
    static const std::string fallback(DEFAULT_START_URL);
    return g_start_url ? *g_start_url : fallback;
}

void set_start_url(std::string url) {
    // Never freed: any thread may read it for the life of the process without a lock.
    if (!g_start_url) g_start_url = new std::string(std::move(url));
}

}  // namespace velun::core
