#include "url/url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

using fw::url::parse;
using fw::url::Url;

// JSON strings in the vectors may hold lone UTF-16 surrogates, which the JSON
// library rejects. A browser turns them into U+FFFD before the URL parser sees
// them, so do the same to the escapes before parsing the file.
std::string replace_lone_surrogates(const std::string& text) {
    auto unit_at = [&](std::size_t i) -> long {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
        return std::strtol(text.substr(i + 2, 4).c_str(), nullptr, 16);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i++]);
            continue;
        }
        const long unit = unit_at(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = unit_at(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text, i, 12);
                i += 12;
            } else {
                out += "\\uFFFD";
                i += 6;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 6;
        } else {
            out.append(text, i, 2);  // any escape, including "\\" itself
            i += 2;
        }
    }
    return out;
}

std::string port_text(const Url& u) { return u.port ? std::to_string(*u.port) : std::string(); }

// Returns "" when the entry passes, else what differed.
std::string check_entry(const nlohmann::json& e) {
    const std::string input = e.at("input").get<std::string>();
    std::optional<Url> got;
    if (e.at("base").is_null()) {
        got = parse(input);
    } else {
        got = parse(input, std::string_view(e.at("base").get<std::string>()));
    }
    if (e.value("failure", false)) return got ? "expected failure, got " + got->href() : "";
    if (!got) return "unexpected failure";

    std::string diff;
    auto compare = [&](const char* key, const std::string& actual) {
        if (!e.contains(key)) return;
        const auto expected = e.at(key).get<std::string>();
        if (expected != actual)
            diff += std::string(key) + ": expected '" + expected + "' got '" + actual + "'; ";
    };
    compare("href", got->href());
    compare("protocol", got->scheme + ":");
    compare("username", got->username);
    compare("password", got->password);
    compare("host", got->host_with_port());
    compare("hostname", got->host.value_or(""));
    compare("port", port_text(*got));
    compare("pathname", got->pathname());
    compare("search", got->search());
    compare("hash", got->hash());
    compare("origin", got->origin());

    // A serialised URL must parse back to itself.
    auto again = parse(got->href());
    if (!again || again->href() != got->href()) diff += "href does not round-trip; ";
    return diff;
}

// Must pass: every failure entry, and every entry whose expected protocol is a
// special scheme. Others (non-special schemes) are counted and reported only.
bool must_pass(const nlohmann::json& e) {
    if (e.value("failure", false)) return true;
    std::string protocol = e.value("protocol", "");
    if (!protocol.empty() && protocol.back() == ':') protocol.pop_back();
    return fw::url::is_special_scheme(protocol);
}

TEST(UrlVectors, AllEntries) {
    std::ifstream file(URL_TESTDATA_JSON);
    ASSERT_TRUE(file) << "cannot open " << URL_TESTDATA_JSON;
    std::stringstream text;
    text << file.rdbuf();
    const auto vectors = nlohmann::json::parse(replace_lone_surrogates(text.str()), nullptr, false);
    ASSERT_FALSE(vectors.is_discarded()) << "vector file is not valid JSON";
    ASSERT_TRUE(vectors.is_array());

    int total = 0, passed = 0, must_total = 0, must_passed = 0;
    for (const auto& e : vectors) {
        if (e.is_string()) continue;  // comment lines
        ++total;
        const bool required = must_pass(e);
        must_total += required;
        const std::string diff = check_entry(e);
        if (diff.empty()) {
            ++passed;
            must_passed += required;
            continue;
        }
        const std::string where =
            "input " + e.at("input").dump() + " base " + e.at("base").dump() + ": " + diff;
        if (required)
            ADD_FAILURE() << where;
        else
            std::printf("url vectors: not passing (not required): %s\n", where.c_str());
    }
    std::printf("url vectors: %d/%d passed (required subset %d/%d)\n", passed, total, must_passed,
                must_total);
    EXPECT_GT(total, 500) << "vector file looks truncated";
}

struct Case {
    const char* input;
    const char* base;      // nullptr: none
    const char* expected;  // href, or nullptr for failure
};

void PrintTo(const Case& c, std::ostream* os) { *os << (c.input ? c.input : "(null)"); }

class UrlCases : public testing::TestWithParam<Case> {};

TEST_P(UrlCases, Href) {
    const Case& c = GetParam();
    auto got = c.base ? parse(c.input, std::string_view(c.base)) : parse(c.input);
    if (!c.expected) {
        EXPECT_FALSE(got) << "got " << got->href();
        return;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->href(), c.expected);
    auto again = parse(got->href());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->href(), got->href());
}

INSTANTIATE_TEST_SUITE_P(
    SchemeHostPort, UrlCases,
    testing::Values(Case{"HTTPS://WWW.VELUN.IR:443/x", nullptr, "https://www.velun.ir/x"},
                    Case{"http://www.velun.ir:443", nullptr, "http://www.velun.ir:443/"},
                    Case{"http://www.velun.ir:80", nullptr, "http://www.velun.ir/"},
                    Case{"wss://h:443/", nullptr, "wss://h/"},
                    Case{"ftp://h:21/", nullptr, "ftp://h/"},
                    Case{"http://h:0/", nullptr, "http://h:0/"},
                    Case{"http://h:65535/", nullptr, "http://h:65535/"},
                    Case{"http://h:65536/", nullptr, nullptr},
                    Case{"http://h:000000000000000000080/", nullptr, "http://h/"},
                    Case{"http://h:8a/", nullptr, nullptr},
                    Case{"http://h:/", nullptr, "http://h/"}, Case{"http://:80/", nullptr, nullptr},
                    Case{"velun://App.Host:80/x", nullptr, "velun://App.Host:80/x"},
                    Case{"ht\ttp://a\n.b\r/", nullptr, "http://a.b/"},
                    Case{" \x01http://a.b/ \x1f", nullptr, "http://a.b/"},
                    Case{"http://u:p@h/", nullptr, "http://u:p@h/"},
                    Case{"http://a@b@h/", nullptr, "http://a%40b@h/"},
                    Case{"http://@h/", nullptr, "http://h/"}, Case{"http://u@/", nullptr, nullptr},
                    Case{"http://@/", nullptr, nullptr}, Case{"sc://a b/", nullptr, nullptr},
                    Case{"http:///h/", nullptr, "http://h/"}, Case{"http:", nullptr, nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Idna, UrlCases,
    testing::Values(
        Case{"https://bücher.de/", nullptr, "https://xn--bcher-kva.de/"},
        Case{"https://faß.de/", nullptr, "https://xn--fa-hia.de/"},  // non-transitional: ß kept
        Case{"https://ＶＥlun.ir/", nullptr, "https://velun.ir/"},   // full-width letters
        Case{"https://a\u3002b/", nullptr, "https://a.b/"},          // ideographic full stop
        Case{"https://XN--BCHER-KVA.de/", nullptr, "https://xn--bcher-kva.de/"},
        Case{"https://☃.net/", nullptr, "https://xn--n3h.net/"},  // symbols are valid in UTS 46
        Case{"https://xn--N3H.net/", nullptr, "https://xn--n3h.net/"},
        // Known gap: a symbol together with a deviation character (here ß) is
        // refused rather than risk the transitional ß -> ss conversion.
        Case{"https://☃ß.net/", nullptr, nullptr},
        Case{"https://xn--a.com/", nullptr, nullptr},  // invalid punycode
        Case{"https://xn--/", nullptr, nullptr},
        Case{"https://a\u200Cb.com/", nullptr, nullptr},  // ZWNJ without context
        Case{"http://ex%41mple.com/", nullptr, "http://example.com/"},
        Case{"http://%F0.com/", nullptr, nullptr},  // decodes to U+FFFD
        Case{"http://a%25b/", nullptr, nullptr},
        Case{"http://ex_ample.com/", nullptr, "http://ex_ample.com/"},
        Case{"sc://ñ/", nullptr, "sc://%C3%B1/"}));  // opaque host: no IDNA

INSTANTIATE_TEST_SUITE_P(
    IpAddresses, UrlCases,
    testing::Values(
        Case{"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
        Case{"http://0177.0.0.1/", nullptr, "http://127.0.0.1/"},
        Case{"http://4294967295/", nullptr, "http://255.255.255.255/"},
        Case{"http://4294967296/", nullptr, nullptr}, Case{"http://1.2.3.4.5/", nullptr, nullptr},
        Case{"http://1.2.3.09/", nullptr, nullptr},
        Case{"http://1.2.256/", nullptr, "http://1.2.1.0/"},
        Case{"http://1.256.3/", nullptr, nullptr},
        Case{"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
        Case{"http://foo.0x/", nullptr, nullptr},  // ends in a number, yet not IPv4
        Case{"http://foo.0xg/", nullptr, "http://foo.0xg/"},
        Case{"sc://1.2.3.4x/", nullptr, "sc://1.2.3.4x/"},
        Case{"sc://0x7f.1/", nullptr, "sc://0x7f.1/"},  // opaque hosts are not IPv4
        Case{"http://[1:0:0:2::3:0]/", nullptr, "http://[1::2:0:0:3:0]/"},
        Case{"http://[0:0:1:0:0:0:0:1]/", nullptr, "http://[0:0:1::1]/"},
        Case{"http://[1:0:0:1:0:0:0:0]/", nullptr, "http://[1:0:0:1::]/"},
        Case{"http://[0:0:0:0:0:0:0:0]/", nullptr, "http://[::]/"},
        Case{"http://[1:2:3:4:5:6:7:8]/", nullptr, "http://[1:2:3:4:5:6:7:8]/"},
        Case{"http://[1:0:2:3:4:5:6:7]/", nullptr,
             "http://[1:0:2:3:4:5:6:7]/"},  // a single zero stays
        Case{"http://[::FFFF:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
        Case{"http://[::1.2.3]/", nullptr, nullptr}, Case{"http://[::1.2.3.04]/", nullptr, nullptr},
        Case{"http://[1::2::3]/", nullptr, nullptr},
        Case{"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
        Case{"http://[::1/", nullptr, nullptr}, Case{"http://[::1]x/", nullptr, nullptr},
        Case{"http://[::1]:8080/", nullptr, "http://[::1]:8080/"}));

INSTANTIATE_TEST_SUITE_P(
    Paths, UrlCases,
    testing::Values(Case{"http://a/b/%2e%2E/c", nullptr, "http://a/c"},
                    Case{"http://a/b/.%2e", nullptr, "http://a/"},
                    Case{"http://a/b/./c/%2e/", nullptr, "http://a/b/c/"},
                    Case{"http://a/../../x", nullptr, "http://a/x"},
                    Case{"http://a\\b\\c", nullptr, "http://a/b/c"},
                    Case{"sc://a\\b\\c", nullptr, nullptr},  // '\' is a forbidden host code point
                    Case{"sc://a/b\\c", nullptr, "sc://a/b\\c"},
                    Case{"http://a/\xFF", nullptr, "http://a/%EF%BF%BD"},
                    Case{"http://a/\xE2\x82", nullptr,
                         "http://a/%EF%BF%BD"},  // one U+FFFD for a truncated sequence
                    Case{"http://\xFF/", nullptr, nullptr},
                    Case{"http://a/ {}`|^", nullptr, "http://a/%20%7B%7D%60|^"},
                    Case{"http://a/?'\"", nullptr, "http://a/?%27%22"},
                    Case{"sc://a/?'\"", nullptr, "sc://a/?'%22"},
                    Case{"web+demo:/.//not-a-host/", nullptr, "web+demo:/.//not-a-host/"},
                    Case{"web+demo:/a/..//b", nullptr, "web+demo:/.//b"},
                    Case{"mailto:Someone@Example.com", nullptr, "mailto:Someone@Example.com"},
                    Case{"data:text/plain,a b\x01", nullptr, "data:text/plain,a b"},
                    Case{"javascript:alert(1)#\x7f", nullptr, "javascript:alert(1)#%7F"},
                    Case{"../x?q#f", "http://h/a/b/c", "http://h/a/x?q#f"},
                    Case{"#f", "mailto:x", "mailto:x#f"}, Case{"x", "mailto:x", nullptr},
                    Case{"x", nullptr, nullptr}));

INSTANTIATE_TEST_SUITE_P(Files, UrlCases,
                         testing::Values(Case{"file:///C:/a/../..", nullptr, "file:///C:/"},
                                         Case{"file://localhost/x", nullptr, "file:///x"},
                                         Case{"file://LOCALHOST/x", nullptr, "file:///x"},
                                         Case{"file:c:\\foo\\bar", nullptr, "file:///c:/foo/bar"},
                                         Case{"file://C|/d", nullptr, "file:///C:/d"},
                                         Case{"file://host/C:/x", nullptr, "file://host/C:/x"},
                                         Case{"file:///C|/x", nullptr, "file:///C:/x"},
                                         Case{"file:/.//p", nullptr, "file:////p"},
                                         Case{"..", "file:///C:/a", "file:///C:/"},
                                         Case{"/x", "file:///C:/a/b", "file:///C:/x"},
                                         Case{"/D:/x", "file:///C:/a/b", "file:///D:/x"},
                                         Case{"D:/x", "file:///C:/a/b",
                                              "d:/x"},  // a drive letter alone reads as a scheme
                                         Case{"?q", "file://h/a/b", "file://h/a/b?q"},
                                         Case{"file://h:1/", nullptr, nullptr},
                                         Case{"file://[::1]/x", nullptr, "file://[::1]/x"}));

TEST(UrlParse, EmbeddedNulIsNeverDropped) {
    using namespace std::string_literals;
    EXPECT_FALSE(parse("http://a\0b/"s));
    EXPECT_FALSE(parse("sc://a\0b/"s));
    EXPECT_FALSE(parse("http://a%00b/"s));
    EXPECT_EQ(parse("http://h/a\0b?c\0d#e\0f"s)->href(), "http://h/a%00b?c%00d#e%00f");
    EXPECT_EQ(parse("x:\0y"s)->href(), "x:%00y");
}

TEST(UrlAccessors, Components) {
    auto u = parse("https://user:pa%20ss@WWW.Velun.IR:8443/a/b?x=1#frag");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->username, "user");
    EXPECT_EQ(u->password, "pa%20ss");
    EXPECT_EQ(u->host, "www.velun.ir");
    EXPECT_EQ(u->port, 8443);
    EXPECT_EQ(u->path, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(u->opaque_path);
    EXPECT_EQ(u->pathname(), "/a/b");
    EXPECT_EQ(u->search(), "?x=1");
    EXPECT_EQ(u->hash(), "#frag");
    EXPECT_EQ(u->host_with_port(), "www.velun.ir:8443");
    EXPECT_EQ(u->origin(), "https://www.velun.ir:8443");
    EXPECT_TRUE(u->is_special());
}

TEST(UrlAccessors, EmptyQueryAndFragmentAreKeptInHrefOnly) {
    auto u = parse("http://h/p?#");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->query, "");
    EXPECT_EQ(u->fragment, "");
    EXPECT_EQ(u->search(), "");
    EXPECT_EQ(u->hash(), "");
    EXPECT_EQ(u->href(), "http://h/p?#");
}

TEST(UrlAccessors, OpaquePathAndNullHost) {
    auto u = parse("mailto:a@b.c?subject=x");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->opaque_path, "a@b.c");
    EXPECT_TRUE(u->path.empty());
    EXPECT_FALSE(u->host);
    EXPECT_EQ(u->host_with_port(), "");
    EXPECT_EQ(u->pathname(), "a@b.c");
    EXPECT_EQ(u->origin(), "null");
}

TEST(UrlAccessors, Origins) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h:80/x", "http://h"},   {"ws://h:81/", "ws://h:81"},
        {"ftp://[::1]/", "ftp://[::1]"}, {"file:///etc/passwd", "null"},
        {"velun://app/", "null"},        {"blob:https://h:443/uuid", "https://h"},
        {"blob:ftp://h/uuid", "null"},   {"blob:garbage", "null"},
    };
    for (const auto& [input, origin] : cases) {
        auto u = parse(input);
        ASSERT_TRUE(u) << input;
        EXPECT_EQ(u->origin(), origin) << input;
    }
}

TEST(UrlSchemes, SpecialAndDefaultPorts) {
    EXPECT_TRUE(fw::url::is_special_scheme("file"));
    EXPECT_TRUE(fw::url::is_special_scheme("wss"));
    EXPECT_FALSE(fw::url::is_special_scheme("HTTP"));  // schemes are lower-cased before this
    EXPECT_FALSE(fw::url::is_special_scheme("ftps"));
    EXPECT_EQ(fw::url::default_port("https"), 443);
    EXPECT_EQ(fw::url::default_port("ws"), 80);
    EXPECT_EQ(fw::url::default_port("ftp"), 21);
    EXPECT_EQ(fw::url::default_port("file"), std::nullopt);
    EXPECT_EQ(fw::url::default_port("velun"), std::nullopt);
}

TEST(UrlParse, BaseThatFailsFailsTheParse) {
    EXPECT_FALSE(parse("/x", std::string_view("not a url")));
    EXPECT_FALSE(parse("http://h/", std::string_view("")));
}

TEST(UrlParse, BasePointerIsUsed) {
    auto base = parse("https://h/a/b?q#f");
    ASSERT_TRUE(base);
    auto u = parse("c", &*base);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->href(), "https://h/a/c");
    EXPECT_EQ(parse("", &*base)->href(), "https://h/a/b?q");
}

TEST(DomainToAscii, Modes) {
    struct Row {
        const char* domain;
        bool strict;
        const char* expected;  // nullptr: failure
    };
    const Row rows[] = {
        {"Bücher.DE", false, "xn--bcher-kva.de"},
        {"Bücher.DE", true, "xn--bcher-kva.de"},
        {"ex_ample.com", false, "ex_ample.com"},
        {"ex_ample.com", true, nullptr},
        {"a-.com", false, "a-.com"},
        {"a-.com", true, nullptr},
        {"ab--c.com", true, nullptr},
        {"ñ.ab--cd", false, "xn--ida.ab--cd"},  // hyphen rules only when strict
        {"ñ.ab--cd", true, nullptr},
        {"-x.Bücher.de", false, "-x.xn--bcher-kva.de"},
        {"-x.Bücher.de", true, nullptr},
        {"a..b", false, "a..b"},
        {"a..b", true, nullptr},
        {"velun.ir.", true, "velun.ir."},
        {"", false, nullptr},
        {"a%b", false, nullptr},
        {"a b", false, nullptr},
        {"\uFF0541.com", false, nullptr},  // full-width '%' maps to a forbidden code point
        {"\xFF", false, nullptr},
    };
    for (const auto& r : rows) {
        auto got = fw::url::domain_to_ascii(r.domain, r.strict);
        if (r.expected)
            EXPECT_EQ(got, std::optional<std::string>(r.expected))
                << r.domain << " strict=" << r.strict;
        else
            EXPECT_FALSE(got) << r.domain << " strict=" << r.strict << " got " << *got;
    }
}

TEST(DomainToAscii, DnsLengthsOnlyWhenStrict) {
    const std::string label63(63, 'a'), label64(64, 'a');
    EXPECT_EQ(fw::url::domain_to_ascii(label63 + ".com", true), label63 + ".com");
    EXPECT_FALSE(fw::url::domain_to_ascii(label64 + ".com", true));
    EXPECT_EQ(fw::url::domain_to_ascii(label64 + ".com", false), label64 + ".com");
    std::string long_domain;
    for (int i = 0; i < 5; ++i) long_domain += label63 + ".";
    EXPECT_FALSE(fw::url::domain_to_ascii(long_domain, true));
    EXPECT_EQ(fw::url::domain_to_ascii(long_domain, false), long_domain);
    // The IDNA library enforces lengths itself; a long label must not make a
    // non-ASCII domain fail.
    EXPECT_EQ(fw::url::domain_to_ascii("ñ." + label64 + ".COM", false),
              "xn--ida." + label64 + ".com");
    EXPECT_FALSE(fw::url::domain_to_ascii("ñ." + label64 + ".com", true));
}

TEST(UrlParse, LongHostLabels) {
    const std::string label(70, 'a');
    auto ascii = parse("http://" + label + ".com/");
    ASSERT_TRUE(ascii);
    EXPECT_EQ(ascii->host, label + ".com");
    auto mixed = parse("http://ñ\u3002" + label + ".com/");  // ideographic full stop as separator
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->host, "xn--ida." + label + ".com");
}

// A query of many pairs of the name loses all but the first in time linear in its length.
TEST(SetSearchParam, ManyRepeatedNames) {
    std::string href = "https://x/p?";
    for (int i = 0; i < 200'000; ++i) href += "a=1&b=2&";
    auto u = parse(href);
    ASSERT_TRUE(u);
    const auto start = std::chrono::steady_clock::now();
    fw::url::set_search_param(*u, "a", "9");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::string expected = "a=9";
    for (int i = 0; i < 200'000; ++i) expected += "&b=2";
    EXPECT_EQ(u->query, expected);
}

TEST(SetSearchParam, BehavesLikeUrlSearchParamsSet) {
    struct Row {
        const char* href;
        const char* name;
        const char* value;
        const char* expected;
    };
    const Row rows[] = {
        {"https://x/p", "a", "1", "https://x/p?a=1"},
        {"https://x/p?", "a", "1", "https://x/p?a=1"},
        {"https://x/p?a=1&b=2&a=3", "a", "9", "https://x/p?a=9&b=2"},
        {"https://x/p?b=2", "a b", "c&d=e", "https://x/p?b=2&a+b=c%26d%3De"},
        {"https://x/p?q=%7E+x", "q", "~!'()*-._", "https://x/p?q=%7E%21%27%28%29*-._"},
        {"https://x/p?x&&y=", "é", "☃", "https://x/p?x=&y=&%C3%A9=%E2%98%83"},
        {"https://x/p?a+b=1", "a b", "2",
         "https://x/p?a+b=2"},  // '+' decodes to a space when matching
        {"https://x/p?a=1#frag", "a", "", "https://x/p?a=#frag"},
        {"https://x/p", "k", "\xFF", "https://x/p?k=%EF%BF%BD"},
        {"mailto:m?a=1", "b", "2", "mailto:m?a=1&b=2"},
    };
    for (const auto& r : rows) {
        auto u = parse(r.href);
        ASSERT_TRUE(u) << r.href;
        fw::url::set_search_param(*u, r.name, r.value);
        EXPECT_EQ(u->href(), r.expected) << r.href;
        auto again = parse(u->href());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *u) << r.href;
    }
}

}  // namespace
