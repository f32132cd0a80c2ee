// The access check itself: globs, the label x origin matrix against the shell's tables, and
// denied entries, which win over grants.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "acl.h"
#include "app_context.h"

namespace fw::acl {
namespace {

TEST(GlobMatch, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "mainx", false},
        {"main", "xmain", false},
        {"main", "", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"**", "", true},
        {"private-*", "private-", true},
        {"private-*", "private-x", true},
        {"private-*", "private-*", true},
        {"private-*", "private", false},
        {"private-*", "Private-x", false},
        {"private-*", "xprivate-a", false},
        {"velun-battle-*", "velun-battle-", true},
        {"velun-battle-*", "velun-battle", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "acb", false},
        {"a*b", "abab", true},
        {"a*b", "abba", false},
        {"*a", "aaa", true},
        {"*a*", "bbb", false},
        {"a**", "a", true},
        // Only '*' is special.
        {"ma?n", "main", false},
        {"ma?n", "ma?n", true},
        {"[m]ain", "main", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(GlobMatch, ManyStarsOnALongTextEnd) {
    std::string text(10000, 'a');
    EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*a*", text));
}

const AccessTables& shell_tables() {
    static const AccessTables t = velun::config::build_access_tables();
    return t;
}

// A caller on a page of `origin`: the document's address is a page under that origin (a
// platform page for an origin that names no address).
struct At {
    std::string label, origin, address;
    operator Caller() const { return {label, origin, address}; }
};

At at(std::string_view label, std::string_view origin) {
    std::string address = origin == "null" || origin.empty()
                              ? std::string("https://www.velun.ir/app/calendar")
                              : std::string(origin) + "/app/calendar?standalone=1#top";
    return {std::string(label), std::string(origin), std::move(address)};
}

// Window main on the platform origin, the second service host, any host under the platform
// domain, or its own local content may call; nothing else may, whatever the label.
TEST(Check, LabelAndOriginMatrix) {
    const char* granted_labels[] = {"main", "private-x", "private-", "velun-battle-",
                                    "velun-battle-7"};
    const char* refused_labels[] = {"velun-game", "Main",    "MAIN",         "",
                                    "mainx",      "private", "velun-battle", "xprivate-"};
    const char* granted_origins[] = {
        "https://www.velun.ir", "https://accounts.velun.ir", "https://cdn.velun.ir",
        "https://a.b.velun.ir", "https://www.velun.ir:443",  "app://localhost",
    };
    const char* refused_origins[] = {
        "https://velun.ir",
        "http://www.velun.ir",
        "http://cdn.velun.ir",
        "https://evil.example",
        "https://www.velun.ir.evil.example",
        "https://evilvelun.ir",
        "https://www.velun.ir:8443",
        "wss://www.velun.ir",
        "null",
        "",
        "app://localhost:1",
        "app://other",
        "ipc://localhost",
        "file://",
        "https://127.0.0.1",
    };
    for (const char* command :
         {"tts_speak", "window.inner_size", "event.listen", "quvo_devtools", "tray.create"}) {
        for (const char* label : granted_labels) {
            for (const char* origin : granted_origins)
                EXPECT_FALSE(check(shell_tables(), command, at(label, origin)))
                    << command << " " << label << " " << origin;
            for (const char* origin : refused_origins)
                EXPECT_TRUE(check(shell_tables(), command, at(label, origin)))
                    << command << " " << label << " " << origin;
        }
        for (const char* label : refused_labels) {
            for (const char* origin : granted_origins)
                EXPECT_TRUE(check(shell_tables(), command, at(label, origin)))
                    << command << " " << label << " " << origin;
        }
    }
}

// Commands outside the tables are refused from the best-placed caller too.
TEST(Check, UngrantedCommandsAreRefusedEverywhere) {
    for (const char* command : {"window.set_size", "window.create", "webview.create", "app.hide",
                                "nope", "", "TTS_SPEAK", "tts_speak ", "event.listen\n"}) {
        for (const char* origin : {"https://www.velun.ir", "app://localhost"})
            EXPECT_TRUE(check(shell_tables(), command, at("main", origin))) << command;
    }
}

TEST(Check, RefusalText) {
    EXPECT_EQ(check(shell_tables(), "tts_speak", at("velun-game", "https://www.velun.ir")),
              "command tts_speak not allowed for window `velun-game` on https://www.velun.ir");
    EXPECT_EQ(check(shell_tables(), "window.set_size", at("main", "app://localhost")),
              "command window.set_size not allowed for window `main` on app://localhost");
}

// The text goes back to the page as JSON, so it is UTF-8 whatever bytes the name held.
TEST(Check, RefusalOfANameThatIsNoUtf8IsText) {
    EXPECT_EQ(check(shell_tables(), "tts\xffspeak\xc3", at("main", "https://evil.example")),
              "command tts\uFFFDspeak\uFFFD not allowed for window `main` on https://evil.example");
}

// A call is judged by both facts it carries: the calling document's address must be a granted
// page, and its own origin must be that address's origin and not opaque. Documents that inherit
// a platform origin without being at a platform address (blob:, about:, data:) are refused, and
// so is a call whose origin and address disagree (the window moved after the call was made).
TEST(Check, AddressAndOriginMustAgree) {
    struct Case {
        const char* label;
        const char* origin;
        const char* address;
        bool granted;
    } cases[] = {
        {"main", "https://www.velun.ir", "https://www.velun.ir/app/calendar?standalone=1", true},
        {"main", "https://cdn.velun.ir", "https://cdn.velun.ir/x#y", true},
        {"private-x", "https://accounts.velun.ir", "https://accounts.velun.ir/a", true},
        {"main", "https://www.velun.ir", "HTTPS://WWW.VELUN.IR/", true},
        {"main", "app://localhost", "app://localhost/index.html", true},
        // Documents of the page's own making, which inherit its origin.
        {"main", "https://www.velun.ir", "blob:https://www.velun.ir/3f1c9d52-8a0e-4b5e", false},
        {"main", "https://www.velun.ir", "about:blank", false},
        {"main", "https://www.velun.ir", "about:srcdoc", false},
        {"main", "https://www.velun.ir", "data:text/html,<p>x</p>", false},
        {"main", "https://www.velun.ir", "javascript:1", false},
        {"main", "app://localhost", "blob:app://localhost/3f1c9d52", false},
        {"main", "app://localhost", "about:blank", false},
        // Opaque or missing origins, on granted addresses.
        {"main", "null", "https://www.velun.ir/", false},
        {"main", "null", "app://localhost/index.html", false},
        {"main", "", "https://www.velun.ir/", false},
        {"main", "garbage", "https://www.velun.ir/", false},
        // Origin and address that disagree.
        {"main", "https://cdn.velun.ir", "https://www.velun.ir/landing", false},
        {"main", "https://www.velun.ir", "https://cdn.velun.ir/", false},
        {"main", "https://evil.example", "https://www.velun.ir/", false},
        {"main", "https://www.velun.ir", "https://evil.example/", false},
        {"main", "https://www.velun.ir", "app://localhost/index.html", false},
        {"main", "app://localhost", "https://www.velun.ir/", false},
        {"main", "http://www.velun.ir", "https://www.velun.ir/", false},
        {"main", "https://www.velun.ir", "http://www.velun.ir/", false},
        // Ports: the origin carries the address's port, and the grants want the default one.
        {"main", "https://www.velun.ir", "https://www.velun.ir:443/", true},
        {"main", "https://www.velun.ir", "https://www.velun.ir:8443/", false},
        {"main", "https://www.velun.ir:8443", "https://www.velun.ir:8443/", false},
        {"main", "https://www.velun.ir:8443", "https://www.velun.ir/", false},
        // Local content is the asset scheme's one host, no port, no user.
        {"main", "app://localhost", "app://localhost:1/index.html", false},
        {"main", "app://localhost", "app://other/index.html", false},
        {"main", "app://localhost", "app://u@localhost/index.html", false},
        {"main", "app://localhost", "ipc://localhost/tts_stop", false},
        // No address at all, or none that parses.
        {"main", "https://www.velun.ir", "", false},
        {"main", "https://www.velun.ir", "garbage", false},
        {"main", "app://localhost", "", false},
        // The label still has to be granted.
        {"velun-game", "https://www.velun.ir", "https://www.velun.ir/", false},
        {"Main", "app://localhost", "app://localhost/index.html", false},
    };
    for (const char* command : {"tts_available", "velun_app_ready", "event.listen"}) {
        for (const auto& c : cases) {
            EXPECT_EQ(!check(shell_tables(), command, {c.label, c.origin, c.address}), c.granted)
                << command << " " << c.label << " " << c.origin << " at " << c.address;
        }
    }
}

// The refusal names the origin, as it always has, whatever the address was.
TEST(Check, RefusalOfADocumentAtNoGrantedAddressNamesItsOrigin) {
    EXPECT_EQ(check(shell_tables(), "tts_available",
                    {"main", "https://www.velun.ir", "blob:https://www.velun.ir/3f1c9d52"}),
              "command tts_available not allowed for window `main` on https://www.velun.ir");
    EXPECT_EQ(check(shell_tables(), "velun_app_ready",
                    {"main", "null", "https://www.velun.ir/app/calendar"}),
              "command velun_app_ready not allowed for window `main` on null");
}

// Each invalid sequence of the name is one U+FFFD, as in every other text the shell answers;
// a NUL is text and is said as it is.
TEST(Check, RefusalSaysEachInvalidSequenceOnce) {
    using namespace std::string_literals;
    struct Case {
        std::string name, said;
    } cases[] = {
        {"tts\xe2\x82z", "tts\uFFFDz"},
        {"tts\xf0\x9f\x98", "tts\uFFFD"},
        {"tts\xed\xa0\x80", "tts\uFFFD\uFFFD\uFFFD"},
        {"tts\0\xe2\x82\0z"s, "tts\0\uFFFD\0z"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check(shell_tables(), c.name, {"main", "https://evil.example"}),
                  "command " + c.said + " not allowed for window `main` on https://evil.example")
            << c.name;
    }
}

// The cache of answers keys on what the check reads of an address. Addresses that differ only in
// what is never read share a key; any difference the check could see gives another key.
TEST(JudgementKey, AddressesThatShareAnEntryAndThoseThatDoNot) {
    const std::string long_path = "https://www.velun.ir/" + std::string(4 << 20, 'p');
    struct Case {
        std::string a, b;
        bool shared;
    } cases[] = {
        {"https://www.velun.ir/app/calendar", "https://www.velun.ir/", true},
        {"https://www.velun.ir/a?q=1#f", "https://www.velun.ir/b?r#g", true},
        {"https://www.velun.ir/", long_path, true},
        {"https://www.velun.ir/", "https://www.velun.ir/?" + std::string(1 << 20, 'q'), true},
        {"https://www.velun.ir/", "https://www.velun.ir/#" + std::string(1 << 20, 'f'), true},
        {"https://www.velun.ir/", "HTTPS://WWW.VELUN.IR/x", true},
        {"https://www.velun.ir/", "https://www.velun.ir:443/", true},
        // Credentials of a remote address are not read; those of an asset address are.
        {"https://www.velun.ir/", "https://u:p@www.velun.ir/", true},
        {"app://localhost/index.html", "app://localhost/other.html?x#y", true},
        {"app://localhost/index.html", "app://u@localhost/index.html", false},
        {"app://localhost/index.html", "app://localhost:1/index.html", false},
        {"app://localhost/index.html", "app://other/index.html", false},
        {"https://www.velun.ir/", "https://cdn.velun.ir/", false},
        {"https://www.velun.ir/", "http://www.velun.ir/", false},
        {"https://www.velun.ir/", "https://www.velun.ir:8443/", false},
        {"https://www.velun.ir/", "wss://www.velun.ir/", false},
        {"https://www.velun.ir/", "", false},
        {"https://www.velun.ir/", "garbage", false},
        {"", "garbage", true},
        // A blob: address's origin is its inner address's; the rest of that text is not read.
        {"blob:https://www.velun.ir/1", "blob:https://www.velun.ir/2", true},
        {"blob:https://www.velun.ir/1", "blob:https://cdn.velun.ir/1", false},
        {"blob:https://www.velun.ir/1", "https://www.velun.ir/1", false},
        {"about:blank", "about:srcdoc", true},
        {"about:blank", "data:text/html,x", false},
    };
    for (const auto& c : cases) {
        const std::string ka =
            judgement_key("x", "main", "https://www.velun.ir", read_address(c.a));
        const std::string kb =
            judgement_key("x", "main", "https://www.velun.ir", read_address(c.b));
        EXPECT_EQ(ka == kb, c.shared) << c.a.substr(0, 60) << " | " << c.b.substr(0, 60);
    }
    // The other parts of the key: each is the call's own, and no two sets of them run together.
    const AddressFacts f = read_address("https://www.velun.ir/");
    const std::string k = judgement_key("x", "main", "https://www.velun.ir", f);
    EXPECT_NE(k, judgement_key("y", "main", "https://www.velun.ir", f));
    EXPECT_NE(k, judgement_key("x", "private-x", "https://www.velun.ir", f));
    EXPECT_NE(k, judgement_key("x", "main", "https://cdn.velun.ir", f));
    EXPECT_NE(judgement_key("ab", "c", "o", f), judgement_key("a", "bc", "o", f));
    // What is kept does not grow with the address.
    EXPECT_LT(judgement_key("x", "main", "https://www.velun.ir", read_address(long_path)).size(),
              100u);
}

// Equal keys give equal answers, and the check on the facts is the check on the address: every
// pair of callers from a table of commands, labels, origins and addresses.
TEST(JudgementKey, EqualKeysAreEqualAnswers) {
    const char* addresses[] = {
        "https://www.velun.ir/app/calendar?standalone=1",
        "https://www.velun.ir/x#y",
        "https://u:p@www.velun.ir/",
        "https://www.velun.ir:443/",
        "https://www.velun.ir:8443/",
        "https://cdn.velun.ir/",
        "https://a.b.velun.ir/",
        "https://velun.ir/",
        "http://www.velun.ir/",
        "https://evil.example/",
        "wss://www.velun.ir/",
        "app://localhost/index.html",
        "app://localhost/a?b#c",
        "app://u@localhost/index.html",
        "app://localhost:1/index.html",
        "app://other/",
        "blob:https://www.velun.ir/3f1c",
        "blob:https://cdn.velun.ir/3f1c",
        "blob:app://localhost/3f1c",
        "about:blank",
        "data:text/html,x",
        "javascript:1",
        "",
        "garbage",
    };
    const char* origins[] = {"https://www.velun.ir",
                             "https://www.velun.ir:443",
                             "https://cdn.velun.ir",
                             "https://a.b.velun.ir",
                             "https://www.velun.ir:8443",
                             "http://www.velun.ir",
                             "https://evil.example",
                             "app://localhost",
                             "null",
                             "",
                             "garbage"};
    const char* labels[] = {"main", "private-x", "velun-game"};
    const char* commands[] = {"tts_speak", "event.listen", "window.set_size", "nope"};
    std::map<std::string, std::optional<std::string>> seen;
    size_t checks = 0;
    for (const char* command : commands) {
        for (const char* label : labels) {
            for (const char* origin : origins) {
                for (const char* address : addresses) {
                    const AddressFacts facts = read_address(address);
                    const auto answer = check(shell_tables(), command, label, origin, facts);
                    EXPECT_EQ(answer, check(shell_tables(), command, {label, origin, address}));
                    auto [it, fresh] =
                        seen.emplace(judgement_key(command, label, origin, facts), answer);
                    EXPECT_EQ(it->second, answer)
                        << command << " " << label << " " << origin << " at " << address;
                    ++checks;
                }
            }
        }
    }
    // Some addresses share keys, and both outcomes occur.
    EXPECT_LT(seen.size(), checks);
    EXPECT_TRUE(std::ranges::any_of(seen, [](const auto& e) { return !e.second; }));
    EXPECT_TRUE(std::ranges::any_of(seen, [](const auto& e) { return e.second.has_value(); }));
}

// A small table of our own: x is granted to window main everywhere on the platform host and on
// local content, and denied for some of those callers.
AccessTables with_denied(std::vector<CommandGrant> denied) {
    AccessTables t;
    CommandGrant local;
    local.windows = {"main"};
    CommandGrant remote;
    remote.context.kind = GrantContext::Kind::Remote;
    remote.context.pattern_text = "https://www.velun.ir";
    remote.context.pattern = *url::compile_pattern(remote.context.pattern_text);
    remote.windows = {"main"};
    t.allowed["x"] = {local, remote};
    t.allowed["y"] = {local, remote};
    t.denied["x"] = std::move(denied);
    return t;
}

TEST(Check, DeniedEntriesWinOverGrants) {
    CommandGrant deny_local;
    deny_local.windows = {"m*"};
    auto t = with_denied({deny_local});
    EXPECT_EQ(check(t, "x", at("main", "app://localhost")),
              "command x is denied for window `main` on app://localhost");
    // The denial covers only its own context and labels; other commands are untouched.
    EXPECT_FALSE(check(t, "x", at("main", "https://www.velun.ir")));
    EXPECT_FALSE(check(t, "y", at("main", "app://localhost")));

    CommandGrant deny_remote;
    deny_remote.context.kind = GrantContext::Kind::Remote;
    deny_remote.context.pattern = *url::compile_pattern("https://*.velun.ir");
    deny_remote.windows = {"*"};
    t = with_denied({deny_remote});
    EXPECT_TRUE(check(t, "x", at("main", "https://www.velun.ir")));
    EXPECT_FALSE(check(t, "x", at("main", "app://localhost")));

    // A denial for a label the grants never had changes nothing for main.
    CommandGrant deny_other;
    deny_other.windows = {"private-*"};
    t = with_denied({deny_other});
    EXPECT_FALSE(check(t, "x", at("main", "app://localhost")));
}

}  // namespace
}  // namespace fw::acl
