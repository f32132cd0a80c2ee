#include "net/http_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace velun::signin {
namespace {

using Clock = std::chrono::steady_clock;

// The deadline is what keeps the exchanges under the device lock short of the stale age;
// a client that is moved (into a context, out of a helper) must still be bound by it.
TEST(HttpClient, MoveKeepsTheDeadline) {
    const auto past = Clock::now() - std::chrono::seconds(1);
    struct Case {
        const char* how;
        HttpClient (*move)(HttpClient&&);
    };
    const Case cases[] = {
        {"construction", [](HttpClient&& from) { return HttpClient(std::move(from)); }},
        {"assignment",
         [](HttpClient&& from) {
             HttpClient to = signin_http_client();
             to = std::move(from);
             return to;
         }},
    };
    for (const Case& c : cases) {
        HttpClient client = signin_http_client();
        client.set_deadline(past);
        HttpClient moved = c.move(std::move(client));
        EXPECT_EQ(moved.deadline(), std::optional(past)) << c.how;
        EXPECT_TRUE(moved.has_signin_settings()) << c.how;
        EXPECT_NE(moved.handle(), nullptr) << c.how;
    }
}

}  // namespace
}  // namespace velun::signin
