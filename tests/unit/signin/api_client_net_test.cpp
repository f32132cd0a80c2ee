// The platform sign-in API client against the test platform over real TLS.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "net/api_client.h"
#include "support/platform_control.h"

namespace velun::signin {
namespace {

using nlohmann::json;
using testing::PlatformControl;

// One byte above the shortest ticket that mint_ticket accepts, which is 16 bytes (see
// JudgesTheNeededMembers).
const std::string kTicket = "ticket-0123456789";  // 17 bytes
const std::string kRefresh = "rotated-refresh-token-0123";

// Runs one exchange and gives its error kind, or none on success.
using Exchange = std::function<std::optional<NetErrorKind>(HttpClient&)>;

// One exchange in a form the table tests can loop over. The path serves both to set up the route
// and to count the requests, so it must be the one that run really asks for.
struct Named {
    const char* path;
    Exchange run;
    // A body that the exchange accepts with a 200; tests swap it out or pad it to provoke other
    // results.
    std::string good_body;
};

// The three exchanges whose replies are judged. Each lambda drops the returned value and keeps
// only the error kind, so one table can hold functions with different result types.
// logout_everywhere is tested apart, as no test reads a result from it.
std::vector<Named> exchanges() {
    return {
        {"/api/auth/refresh",
         [](HttpClient& c) -> std::optional<NetErrorKind> {
             auto r = refresh_session(c, "stored-refresh-token-0");
             return r ? std::nullopt : std::optional(r.error());
         },
         R"({"token":"access","refreshToken":")" + kRefresh + R"("})"},
        {"/api/sso/ticket",
         [](HttpClient& c) -> std::optional<NetErrorKind> {
             auto r = mint_ticket(c, "access-token");
             return r ? std::nullopt : std::optional(r.error());
         },
         R"({"ticket":")" + kTicket + R"("})"},
        {"/api/sso/client-session",
         [](HttpClient& c) -> std::optional<NetErrorKind> {
             auto r = redeem_ticket(c, kTicket);
             return r ? std::nullopt : std::optional(r.error());
         },
         R"({"user":{"id":"u1"},"token":"access","refreshToken":")" + kRefresh + R"("})"},
    };
}

class ApiClient : public ::testing::Test {
  protected:
    // Routes and logged requests must not carry over between tests, because several of them check
    // exact request counts.
    void SetUp() override { platform_.reset(); }
    PlatformControl platform_;
};

// The status is judged before the body: a 401 with a good body is still Refused, and so is a 403
// that is not JSON. The body matters only on success, where anything but a usable object is
// BadReply. Other statuses and a dropped connection are Unavailable, and so is a 302, whose
// Location is not taken up.
TEST_F(ApiClient, ClassifiesEveryKindOfAnswer) {
    struct Case {
        const char* what;
        int status;
        std::string body;  // "GOOD": the exchange's own good body
        json extra;        // more route fields
        // Empty means that the exchange succeeds.
        std::optional<NetErrorKind> kind;
    };
    const Case cases[] = {
        {"200 good", 200, "GOOD", json::object(), std::nullopt},
        {"200 empty", 200, "", json::object(), NetErrorKind::BadReply},
        {"200 not JSON", 200, "<html>hi</html>", json::object(), NetErrorKind::BadReply},
        {"200 array", 200, "[1,2,3]", json::object(), NetErrorKind::BadReply},
        {"201 good", 201, "GOOD", json::object(), std::nullopt},
        {"401", 401, "GOOD", json::object(), NetErrorKind::Refused},
        {"403", 403, "not json", json::object(), NetErrorKind::Refused},
        {"404", 404, "GOOD", json::object(), NetErrorKind::Unavailable},
        {"500", 500, "GOOD", json::object(), NetErrorKind::Unavailable},
        {"302", 302, "", json{{"headers", {{"Location", "https://www.velun.ir/api/sso/ticket"}}}},
         NetErrorKind::Unavailable},
        {"dropped", 200, "GOOD", json{{"drop", true}}, NetErrorKind::Unavailable},
    };
    for (const Case& c : cases) {
        for (const Named& ex : exchanges()) {
            // Each of the 33 runs (11 cases by 3 exchanges) starts afresh, or the request count
            // below would include earlier runs.
            platform_.reset();
            json spec{{"method", "POST"},
                      {"path", ex.path},
                      {"status", c.status},
                      {"headers", {{"Content-Type", "application/json"}}},
                      {"body", c.body == "GOOD" ? ex.good_body : c.body}};
            // The second argument merges nested objects: the 302 row's Location joins Content-Type
            // under "headers" instead of replacing the whole object. An empty extra changes
            // nothing.
            spec.update(c.extra, true);
            platform_.route(spec);
            // A new client for each run, so that a connection dropped in one row cannot influence
            // the next.
            HttpClient client = signin_http_client();
            EXPECT_EQ(ex.run(client), c.kind) << c.what << " " << ex.path;
            // Exactly one request also shows that a failed exchange is not tried again.
            EXPECT_EQ(platform_.requests_to(ex.path).size(), 1u) << c.what << " " << ex.path;
        }
    }
}

TEST_F(ApiClient, AnswerSlowerThanTheRequestTimeOutIsUnavailable) {
    platform_.route({{"method", "POST"},
                     {"path", "/api/sso/ticket"},
                     {"status", 200},
                     {"body", R"({"ticket":")" + kTicket + R"("})"},
                     {"delay_ms", 15000}});
    HttpClient client = signin_http_client();
    const auto start = std::chrono::steady_clock::now();
    auto ticket = mint_ticket(client, "access-token");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(ticket.has_value());
    EXPECT_EQ(ticket.error(), NetErrorKind::Unavailable);
    // The limit of 14 s lies between the 8 s time-out and the 15 s delay: a slow machine has 6 s
    // to spare, yet a client that waits for the whole answer still fails.
    EXPECT_LT(elapsed, std::chrono::seconds(14)) << "bounded by the 8 s request time-out";
}

// A client's deadline bounds every exchange on top of its own time-outs: one that would
// start after it is not sent, one still waiting for its headers or for its body then is cut
// off, and each counts as not answered, never as a bad reply.
TEST_F(ApiClient, DeadlineCutsEveryExchangeOffAsUnavailable) {
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        // Zero puts the deadline at the start itself, so it has passed by the time the request
        // would go out.
        milliseconds deadline_in;  // from the exchange's start
        json slow;                 // more route fields
        // Whether the platform must have seen the request; false only for the deadline that is
        // already past.
        bool sent;
        std::optional<NetErrorKind> kind;
    };
    // Longer than one 64 KiB piece, so that a trickled body is still short of whole while
    // the pause runs; JSON white space keeps it valid.
    const std::string padding(70000, ' ');
    // The last row sends the same padded body in pieces but leaves ample time. Its success shows
    // that the "body late" failure comes from the deadline and not from the padding or the
    // trickle.
    const Case cases[] = {
        {"already past", milliseconds(0), json::object(), false, NetErrorKind::Unavailable},
        {"headers late", milliseconds(1000), json{{"delay_ms", 3000}}, true,
         NetErrorKind::Unavailable},
        {"body late", milliseconds(1000), json{{"trickle_ms", 3000}}, true,
         NetErrorKind::Unavailable},
        {"answer in time", milliseconds(20000), json{{"trickle_ms", 200}}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        for (const Named& ex : exchanges()) {
            SCOPED_TRACE(std::string(c.what) + " " + ex.path);
            platform_.reset();
            json spec{{"method", "POST"},
                      {"path", ex.path},
                      {"status", 200},
                      {"body", ex.good_body + padding}};
            spec.update(c.slow, true);
            platform_.route(spec);
            HttpClient client = signin_http_client();
            const auto start = std::chrono::steady_clock::now();
            // Counted from the same instant as the elapsed time below, so both measures agree.
            client.set_deadline(start + c.deadline_in);
            EXPECT_EQ(ex.run(client), c.kind);
            if (c.kind) {
                // 2900 ms is past the 1000 ms deadline but short of the 3000 ms pause, so an
                // exchange that sits out the pause fails here even if it reports the right kind.
                // The successful row has no such limit.
                EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2900))
                    << "over when the deadline came, before the answer";
            }
            EXPECT_EQ(platform_.requests_to(ex.path).size(), c.sent ? 1u : 0u);
        }
    }
}

// Every reply here is a 200, so only the body decides. A ticket must be a string of at least 16
// bytes, and a user id a non-empty string inside a "user" object. Both tokens must be present; an
// empty access token passes, but null does not. Unknown members are ignored.
TEST_F(ApiClient, JudgesTheNeededMembers) {
    struct Case {
        const char* path;
        std::string body;
        bool ok;
    };
    const Case cases[] = {
        {"/api/sso/ticket", R"({"ticket":"0123456789abcdef"})", true},  // 16 bytes
        {"/api/sso/ticket", R"({"ticket":"0123456789abcde"})", false},  // 15 bytes
        {"/api/sso/ticket", R"({"ticket":1234567890123456789})", false},
        {"/api/sso/ticket", R"({"other":"0123456789abcdef"})", false},
        {"/api/sso/ticket", R"({"ticket":"0123456789abcdef","x":[1]})", true},
        {"/api/sso/client-session", R"({"user":{"id":"u"},"token":"","refreshToken":"r"})", true},
        {"/api/sso/client-session", R"({"user":{"id":""},"token":"t","refreshToken":"r"})", false},
        {"/api/sso/client-session", R"({"user":{"id":7},"token":"t","refreshToken":"r"})", false},
        {"/api/sso/client-session", R"({"user":"u","token":"t","refreshToken":"r"})", false},
        {"/api/sso/client-session", R"({"user":{"id":"u"},"token":"t"})", false},
        {"/api/sso/client-session", R"({"user":{"id":"u"},"refreshToken":"r"})", false},
        {"/api/sso/client-session", R"({"id":"u","token":"t","refreshToken":"r"})", false},
        {"/api/auth/refresh", R"({"token":"t","refreshToken":"r"})", true},
        {"/api/auth/refresh", R"({"token":null,"refreshToken":"r"})", false},
        {"/api/auth/refresh", R"({"token":"t"})", false},
        {"/api/auth/refresh", R"("token")", false},
    };
    for (const Case& c : cases) {
        platform_.reset();
        platform_.answer(c.path, 200, c.body);
        for (const Named& ex : exchanges()) {
            // Picks the one exchange that uses this path. The std::string makes this a comparison
            // of text; two const char* would compare addresses.
            if (std::string(ex.path) != c.path) continue;
            HttpClient client = signin_http_client();
            const auto kind = ex.run(client);
            EXPECT_EQ(kind, c.ok ? std::nullopt : std::optional(NetErrorKind::BadReply)) << c.body;
        }
    }
}

// Each member has its own distinct text, so a mix-up between access and refresh token, or between
// the two replies that carry both, shows up as a wrong value.
TEST_F(ApiClient, ReturnsTheMemberTexts) {
    platform_.answer("/api/sso/client-session", 200,
                     R"({"user":{"id":"user-9","name":"x"},"token":"acc","refreshToken":"ref"})");
    platform_.answer("/api/auth/refresh", 200, R"({"token":"new-acc","refreshToken":"new-ref"})");
    platform_.answer("/api/sso/ticket", 200, R"({"ticket":"abcdefghijklmnopqrstuvwxyz"})");
    HttpClient client = signin_http_client();
    auto session = redeem_ticket(client, kTicket);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->user_id, "user-9");
    EXPECT_EQ(session->token, "acc");
    EXPECT_EQ(session->refresh_token, "ref");
    auto pair = refresh_session(client, "r");
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->token, "new-acc");
    EXPECT_EQ(pair->refresh_token, "new-ref");
    auto ticket = mint_ticket(client, "a");
    ASSERT_TRUE(ticket.has_value());
    EXPECT_EQ(*ticket, "abcdefghijklmnopqrstuvwxyz");
}

TEST_F(ApiClient, SendsTheExactRequests) {
    // "{}" lacks the needed members, so these three exchanges fail; that is why their results are
    // dropped below. Only what was sent matters here.
    platform_.answer("/api/auth/refresh", 200, "{}");
    platform_.answer("/api/sso/ticket", 200, "{}");
    platform_.answer("/api/sso/client-session", 200, "{}");
    platform_.answer("/api/auth/logout", 204, "");
    // One client for all four calls: the Authorization header set for the ticket must be gone from
    // the two requests after it.
    HttpClient client = signin_http_client();
    (void)refresh_session(client, "stored-refresh");
    (void)mint_ticket(client, " access token\twith tab ");
    (void)redeem_ticket(client, "ticket \"quoted\"");
    logout_everywhere(client, "stored-refresh");

    const json requests = platform_.requests();
    // Must stop the test on a mismatch, because the loop below indexes four entries without
    // checking.
    ASSERT_EQ(requests.size(), 4u);
    struct Expected {
        const char* path;
        const char* body;
        const char* authorization;  // nullptr: no such header
    };
    // Bodies are compared as text, so member order and spacing count. The access token goes out
    // unchanged after "Bearer ": its own leading space gives two spaces in a row, and its tab and
    // trailing space stay.
    const Expected expected[] = {
        {"/api/auth/refresh", R"({"refreshToken":"stored-refresh"})", nullptr},
        {"/api/sso/ticket", R"({"panel":"quvo-desktop"})", "Bearer  access token\twith tab "},
        {"/api/sso/client-session", R"({"ticket":"ticket \"quoted\""})", nullptr},
        {"/api/auth/logout", R"({"everywhere":true,"refreshToken":"stored-refresh"})", nullptr},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const json& r = requests[i];
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(r["method"], "POST");
        EXPECT_EQ(r["scheme"], "https");
        EXPECT_EQ(r["host"], "www.velun.ir");
        EXPECT_EQ(r["path"], expected[i].path);
        EXPECT_EQ(r["query"], "");
        EXPECT_EQ(r["body"], expected[i].body);
        const json& headers = r["headers"];
        EXPECT_EQ(headers.value("content-type", ""), "application/json");
        EXPECT_EQ(headers.value("user-agent", ""), "VelunDesktop-Signin/0.1.0");
        if (expected[i].authorization) {
            EXPECT_EQ(headers.value("authorization", ""), expected[i].authorization);
        } else {
            // Needs contains(), because value() with its "" default could not tell a missing
            // header from an empty one.
            EXPECT_FALSE(headers.contains("authorization"));
        }
    }
}

// A line feed, a carriage return, DEL or NUL in the token stops the exchange before anything is
// sent, and it counts as Unavailable. A tab is allowed, as SendsTheExactRequests shows. The route
// would give a good ticket, so a token that did get out would make the exchange succeed and fail
// this test.
TEST_F(ApiClient, AccessTokenThatNoHeaderMayHoldIsNeverSent) {
    platform_.answer("/api/sso/ticket", 200, R"({"ticket":")" + kTicket + R"("})");
    // The last token needs its length of 8 (3 + 1 + 4), since a plain literal would end at the
    // NUL.
    for (const std::string& token : {std::string("abc\ndef"), std::string("abc\r\nX-Injected: 1"),
                                     std::string("a\x7f"), std::string("nul\0byte", 8)}) {
        HttpClient client = signin_http_client();
        auto ticket = mint_ticket(client, token);
        ASSERT_FALSE(ticket.has_value());
        EXPECT_EQ(ticket.error(), NetErrorKind::Unavailable);
    }
    // Checked once after the loop, so it covers all four tokens.
    EXPECT_TRUE(platform_.requests().empty());
}

// Nothing is returned to check, so the test is that the call comes back normally and has sent its
// request exactly once, whether the answer is an error status, a refusal or a dropped connection.
TEST_F(ApiClient, LogoutIgnoresEveryOutcome) {
    for (const json& extra : {json{{"status", 500}}, json{{"drop", true}}, json{{"status", 401}}}) {
        platform_.reset();
        json spec{{"method", "POST"}, {"path", "/api/auth/logout"}, {"body", "x"}};
        spec.update(extra, true);
        platform_.route(spec);
        HttpClient client = signin_http_client();
        logout_everywhere(client, "stored-refresh");
        EXPECT_EQ(platform_.requests_to("/api/auth/logout").size(), 1u) << extra.dump();
    }
}

// A failed exchange must leave the client usable: after the 500, the same client mints a ticket,
// and then another.
TEST_F(ApiClient, OneClientServesSeveralExchanges) {
    platform_.answer("/api/auth/refresh", 500, "");
    platform_.answer("/api/sso/ticket", 200, R"({"ticket":")" + kTicket + R"("})");
    HttpClient client = signin_http_client();
    EXPECT_FALSE(refresh_session(client, "r").has_value());
    EXPECT_TRUE(mint_ticket(client, "a").has_value());
    EXPECT_TRUE(mint_ticket(client, "a").has_value());
}

}  // namespace
}  // namespace velun::signin
