#include "url/url_pattern.h"

#include <gtest/gtest.h>

namespace {

using fw::url::compile_pattern;
using fw::url::matches;

TEST(CompilePattern, NormalisesValidPatterns) {
    struct Row {
        const char* text;
        const char* scheme;
        const char* host;
        std::optional<uint16_t> port;
    };
    const Row rows[] = {
        {"https://www.velun.ir", "https", "www.velun.ir", std::nullopt},
        {"https://www.velun.ir/", "https", "www.velun.ir", std::nullopt},
        {"HTTPS://WWW.Velun.IR", "https", "www.velun.ir", std::nullopt},
        {"https://*.velun.ir", "https", "*.velun.ir", std::nullopt},
        {"https://*.VELUN.ir:8443", "https", "*.velun.ir", 8443},
        {"https://x.y:8443", "https", "x.y", 8443},
        {"https://x.y:443", "https", "x.y", std::nullopt},  // the default port is the same as none
        {"http://x.y:443", "http", "x.y", 443},
        {"https://bücher.de", "https", "xn--bcher-kva.de", std::nullopt},
        {"*.bücher.de", nullptr, nullptr, std::nullopt},
        {"https://*.bücher.de", "https", "*.xn--bcher-kva.de", std::nullopt},
        {"http://127.0.0.1:8080", "http", "127.0.0.1", 8080},
        {"http://0x7f.1", "http", "127.0.0.1", std::nullopt},
        {"http://[::1]:3000", "http", "[::1]", 3000},
        {"velun://App", "velun", "App", std::nullopt},
    };
    for (const auto& r : rows) {
        auto p = compile_pattern(r.text);
        if (!r.scheme) {
            EXPECT_FALSE(p) << r.text;
            continue;
        }
        ASSERT_TRUE(p) << r.text;
        EXPECT_EQ(p->scheme, r.scheme) << r.text;
        EXPECT_EQ(p->host, r.host) << r.text;
        EXPECT_EQ(p->port, r.port) << r.text;
    }
}

TEST(CompilePattern, RejectsAnythingElse) {
    const char* rows[] = {
        "",
        "www.velun.ir",
        "https:www.velun.ir",
        "https://",
        "://www.velun.ir",
        "https://www.velun.ir/app",
        "https://www.velun.ir//",
        "https://www.velun.ir?x",
        "https://www.velun.ir#x",
        "https://user@www.velun.ir",
        "https://www.velun.ir:99999",
        "https://www.velun.ir:",
        "https://www.velun.ir:x",
        "https://www.velun.ir\\x",
        "https://www.ve lun.ir",
        "https://www.velun.ir\t",
        "https://*",
        "https://*.",
        "https://*velun.ir",
        "https://www.*.velun.ir",
        "https://*.*.velun.ir",
        "https://*.127.0.0.1",
        "https://*.[::1]",
        "velun://*.app",
        "file:///etc",
        "https://a%25b",
        "https://[::1",
    };
    for (const char* text : rows) EXPECT_FALSE(compile_pattern(text)) << text;
}

TEST(UrlPattern, Matching) {
    struct Row {
        const char* pattern;
        const char* url;
        bool expected;
    };
    const Row rows[] = {
        // exact host, any path, query and fragment
        {"https://www.velun.ir", "https://www.velun.ir/", true},
        {"https://www.velun.ir", "https://WWW.VELUN.IR/app/calendar?standalone=1#x", true},
        {"https://www.velun.ir", "https://www.velun.ir:443/x", true},
        {"https://www.velun.ir", "https://user:pw@www.velun.ir/", true},
        {"https://www.velun.ir", "http://www.velun.ir/", false},
        {"https://www.velun.ir", "wss://www.velun.ir/", false},
        {"https://www.velun.ir", "https://accounts.velun.ir/", false},
        {"https://www.velun.ir", "https://www.velun.ir.evil.example/", false},
        {"https://www.velun.ir", "https://evilwww.velun.ir/", false},
        {"https://www.velun.ir", "https://www.velun.ir./", false},
        // ports: the URL's effective port against the pattern's
        {"https://www.velun.ir", "https://www.velun.ir:8443/", false},
        {"https://www.velun.ir:8443", "https://www.velun.ir:8443/", true},
        {"https://www.velun.ir:8443", "https://www.velun.ir/", false},
        {"https://www.velun.ir:443", "https://www.velun.ir/", true},
        {"http://www.velun.ir:443", "http://www.velun.ir/", false},
        {"http://www.velun.ir:443", "http://www.velun.ir:443/", true},
        // wildcard subdomains
        {"https://*.velun.ir", "https://www.velun.ir/", true},
        {"https://*.velun.ir", "https://a.b.velun.ir/x", true},
        {"https://*.velun.ir", "https://velun.ir/", false},
        {"https://*.velun.ir", "https://xvelun.ir/", false},
        {"https://*.velun.ir", "https://www.velun.ir.evil.example/", false},
        {"https://*.velun.ir", "https://www.velun.ir:8443/", false},
        {"https://*.velun.ir", "http://www.velun.ir/", false},
        {"https://*.velun.ir:8443", "https://a.velun.ir:8443/", true},
        {"https://*.velun.ir", "https://a..velun.ir/", false},
        {"https://*.velun.ir", "https://.velun.ir/", false},
        {"https://*.bücher.de", "https://www.xn--bcher-kva.de/", true},
        // IP addresses compare in their serialised form
        {"http://127.0.0.1:8080", "http://2130706433:8080/", true},
        {"http://[::1]:3000", "http://[0:0::1]:3000/", true},
        // non-special schemes have no default port
        {"velun://App", "velun://App/x", true},
        {"velun://App", "velun://app/x", false},
        {"velun://App", "velun://App:80/x", false},
    };
    for (const auto& r : rows) {
        auto p = compile_pattern(r.pattern);
        ASSERT_TRUE(p) << r.pattern;
        auto u = fw::url::parse(r.url);
        ASSERT_TRUE(u) << r.url;
        EXPECT_EQ(matches(*p, *u), r.expected) << r.pattern << " vs " << r.url;
    }
}

TEST(UrlPattern, NullHostNeverMatches) {
    auto p = compile_pattern("https://www.velun.ir");
    ASSERT_TRUE(p);
    auto u = fw::url::parse("mailto:www.velun.ir");
    ASSERT_TRUE(u);
    u->scheme = "https";  // a hand-built URL with no host
    EXPECT_FALSE(matches(*p, *u));
}

}  // namespace
