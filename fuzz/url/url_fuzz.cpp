// libFuzzer target for the URL parser: no input may crash, hang or read out of
// bounds, and every URL it accepts must serialise to text that parses back to
// the same URL (serialising is idempotent).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"
#include "url/url_pattern.h"

namespace {

using fw::url::Url;

[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "url_fuzz: %s\n  first:  %s\n  second: %s\n", what, a.c_str(), b.c_str());
    std::abort();
}

void check_round_trip(const Url& url) {
    const std::string href = url.href();
    for (char c : href)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            fail("href is not printable ASCII", href, "");
    const auto again = fw::url::parse(href);
    if (!again) fail("href does not parse", href, "");
    if (again->href() != href) fail("href does not round-trip", href, again->href());
    if (!(*again == url)) fail("components change on re-parse", href, again->href());
    // The getters must hold for anything the parser accepts.
    (void)url.origin();
    (void)url.host_with_port();
    (void)url.search();
    (void)url.hash();
}

void exercise(const std::optional<Url>& url, std::string_view input) {
    if (!url) return;
    check_round_trip(*url);
    Url copy = *url;
    const std::size_t half = input.size() / 2;
    fw::url::set_search_param(copy, input.substr(0, half), input.substr(half));
    check_round_trip(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Url kBase = *fw::url::parse("https://user:pw@www.velun.ir:8443/a/b/c?q=1#f");
    static const Url kFileBase = *fw::url::parse("file:///C:/dir/file");
    static const Url kOpaqueBase = *fw::url::parse("mailto:someone@velun.ir?subject=x");
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    exercise(fw::url::parse(input), input);
    exercise(fw::url::parse(input, &kBase), input);
    exercise(fw::url::parse(input, &kFileBase), input);
    exercise(fw::url::parse(input, &kOpaqueBase), input);

    (void)fw::url::domain_to_ascii(input, false);
    (void)fw::url::domain_to_ascii(input, true);
    if (const auto pattern = fw::url::compile_pattern(input)) {
        const std::string scheme = pattern->scheme;
        // A compiled pattern is a plain origin: it must parse as a URL again.
        const std::string host =
            pattern->host.rfind("*.", 0) == 0 ? "x" + pattern->host.substr(1) : pattern->host;
        std::string text = scheme + "://" + host;
        if (pattern->port) text += ":" + std::to_string(*pattern->port);
        const auto url = fw::url::parse(text);
        if (!url) fail("pattern does not form a URL", std::string(input), text);
        if (!fw::url::matches(*pattern, *url))
            fail("pattern does not match its own origin", std::string(input), text);
    }
    return 0;
}
