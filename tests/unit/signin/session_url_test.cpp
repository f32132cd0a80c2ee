/*
 * Pins the steps that build a session address: the start address is cut down to a path on this
 * host, then that path and the ticket are percent-encoded into the query of one fixed endpoint.
 * Encoder, path cutter and join are called separately, so a failure points at one step. Expected
 * texts are written out in full instead of computed, so a change of encoding or origin shows up
 * here.
 */
#include "url/session_url.h"

#include <gtest/gtest.h>

namespace velun::signin {
namespace {

TEST(PercentEncodeComponent, EscapesAllButUnreservedBytes) {
    EXPECT_EQ(percent_encode_component("/app/calendar?standalone=1&sv=1.0.0.18"),
              "%2Fapp%2Fcalendar%3Fstandalone%3D1%26sv%3D1.0.0.18");
    EXPECT_EQ(percent_encode_component("AZaz09-._~"), "AZaz09-._~");
    // A space becomes "%20" rather than the "+" of form encoding, and a literal "+" becomes "%2B",
    // so the two cannot be confused on decoding.
    EXPECT_EQ(percent_encode_component(" +%#&=\n"), "%20%2B%25%23%26%3D%0A");
    EXPECT_EQ(percent_encode_component("\xD8\xA8"), "%D8%A8");  // each byte of a Persian letter
    // The length 3 is given because a string built from the bare literal would end at the NUL
    // byte.
    EXPECT_EQ(percent_encode_component(std::string("a\0b", 3)), "a%00b");
    EXPECT_EQ(percent_encode_component("\xff"), "%FF");
    EXPECT_EQ(percent_encode_component(""), "");
}

TEST(NextPathOf, KeepsOnlyAPathOnThisHost) {
    struct Case {
        const char* address;
        const char* path;
    };
    const Case cases[] = {
        {"https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18",
         "/app/calendar?standalone=1&sv=1.0.0.18"},
        {"", "/"},
        {"   ", "/"},
        {"www.velun.ir", "/"},
        {"https://www.velun.ir", "/"},
        {"https://www.velun.ir?x=1", "/?x=1"},
        {"https://www.velun.ir#top", "/#top"},
        {"https://www.velun.ir///name", "/name"},
        {"https://www.velun.ir//evil.example/x", "/evil.example/x"},
        {"https://a://b/c", "/b/c"},  // only what follows the first "://" counts
        {"https://a/x://b/c", "/x://b/c"},
        {"  https://www.velun.ir/p \n", "/p"},
        {"/already/a/path", "/already/a/path"},
        {"//", "/"},
        // Browsers read a backslash in an https path as "/": no host may be smuggled in.
        {"https://www.velun.ir/\\evil.example", "/evil.example"},
        {"https://www.velun.ir/\\/evil.example", "/evil.example"},
        {"https://www.velun.ir/a\\b", "/a\\b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(next_path_of(c.address), c.path) << c.address;
    }
}

TEST(SsoSessionUrl, JoinsOriginTicketAndNext) {
    EXPECT_EQ(sso_session_url("tk+/=1234567890abc", "/app/calendar?standalone=1&sv=1.0.0.18"),
              "https://www.velun.ir/api/sso/session?ticket=tk%2B%2F%3D1234567890abc"
              "&next=%2Fapp%2Fcalendar%3Fstandalone%3D1%26sv%3D1.0.0.18");
    // An empty ticket is joined like any other and keeps its key.
    EXPECT_EQ(sso_session_url("", "/"), "https://www.velun.ir/api/sso/session?ticket=&next=%2F");
}

}  // namespace
}  // namespace velun::signin
