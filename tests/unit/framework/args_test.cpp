/*
 * Checks how typed arguments are read out of a request whose payload is either a JSON object or
 * raw bytes. Each reader returns a value or a full error text that names the key, the command and
 * what was found, and the tests compare these texts word for word. Optional readers return an
 * empty optional for a missing key or a null, but still refuse a wrong type. Take differs from
 * read in one way: it empties the string in the request.
 */
#include "args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fw {
namespace {

// The command name reaches the error texts, so the expected strings depend on "cmd".
Request with(Payload p) {
    Request r;
    r.command = "cmd";
    r.payload = std::move(p);
    return r;
}

TEST(Args, RequiredStringTexts) {
    EXPECT_EQ(args::required_string(with(Json{{"k", "v"}}), "k").value(), "v");
    EXPECT_EQ(args::required_string(with(Json::object()), "k").error(),
              "invalid args `k` for command `cmd`: command cmd missing required key k");
    // Keys are matched by exact case, so "K" counts as missing.
    EXPECT_EQ(args::required_string(with(Json{{"K", "v"}}), "k").error(),
              "invalid args `k` for command `cmd`: command cmd missing required key k");
    // For a required string null is a present value of the wrong type, not a missing key.
    EXPECT_EQ(args::required_string(with(Json{{"k", nullptr}}), "k").error(),
              "invalid args `k` for command `cmd`: invalid type: null, expected a string");
    EXPECT_EQ(
        args::required_string(with(Json{{"k", true}}), "k").error(),
        "invalid args `k` for command `cmd`: invalid type: boolean `true`, expected a string");
    EXPECT_EQ(args::required_string(with(Json{{"k", Json::array()}}), "k").error(),
              "invalid args `k` for command `cmd`: invalid type: sequence, expected a string");
    // Even an empty byte payload gets its own text, since it has no keys to look in.
    EXPECT_EQ(args::required_string(with(std::vector<std::uint8_t>{}), "k").error(),
              "invalid args `k` for command `cmd`: command cmd expected a value for key k but the "
              "IPC call used a "
              "bytes payload");
}

// Taking gives what reading gives, and the same refusals; the text then leaves the payload.
TEST(Args, TakeStringMovesTheTextOut) {
    const std::vector<Payload> payloads = {
        Json::object(),
        Json{{"K", "v"}},
        Json{{"k", nullptr}},
        Json{{"k", true}},
        Json{{"k", Json::array()}},
        std::vector<std::uint8_t>{},
        Json{{"k", ""}},
        Json{{"k", std::string("a\0b", 3)}},
    };
    for (const Payload& p : payloads) {
        // A fresh request for each row, because taking changes it. The comparison covers the value
        // or the error, whichever the two results hold.
        Request r = with(p);
        EXPECT_EQ(args::take_string(r, "k"), args::required_string(with(p), "k"));
    }

    // Long enough to live on the heap. A short string may be stored inside the object itself, and
    // moving it would change the address compared below.
    const std::string big(1 << 20, 'x');
    Request r = with(Json{{"k", big}, {"other", "o"}});
    // Read after the request is built, and by reference, so that it points at the buffer the
    // payload really holds.
    const char* const bytes = std::get<Json>(r.payload)["k"].get_ref<const std::string&>().data();
    auto taken = args::take_string(r, "k");
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, big);
    EXPECT_EQ(taken->data(), bytes);  // the same buffer, not a copy
    // The key stays with an empty string, so a second read succeeds and gives "" where a missing
    // key would be an error.
    EXPECT_EQ(args::required_string(r, "k").value(), "");
    EXPECT_EQ(args::required_string(r, "other").value(), "o");
}

TEST(Args, OptionalValuesTreatNullAsAbsent) {
    EXPECT_EQ(args::optional_string(with(Json{{"k", nullptr}}), "k").value(), std::nullopt);
    EXPECT_EQ(args::optional_string(with(Json::object()), "k").value(), std::nullopt);
    // An empty string is a value, not an absence.
    EXPECT_EQ(args::optional_string(with(Json{{"k", ""}}), "k").value(), "");
    EXPECT_FALSE(args::optional_string(with(Json{{"k", 1}}), "k"));
    EXPECT_FALSE(args::optional_f64(with(std::vector<std::uint8_t>{1}), "k"));
}

TEST(Args, Numbers) {
    EXPECT_EQ(args::optional_f64(with(Json{{"k", 1000.5}}), "k").value(), 1000.5);
    // Integers are accepted and widened; a string of digits is not parsed.
    EXPECT_EQ(args::optional_f64(with(Json{{"k", -3}}), "k").value(), -3.0);
    EXPECT_EQ(args::optional_f64(with(Json{{"k", "1"}}), "k").error(),
              "invalid args `k` for command `cmd`: invalid type: string \"1\", expected f64");
    // A fraction rounds to the nearest 32-bit float.
    EXPECT_EQ(args::optional_f32(with(Json{{"k", 0.1}}), "k").value(), 0.1f);
    // 16777217 is 2^24 + 1, which a 32-bit float cannot hold; it lies halfway between two floats
    // and rounds to the even one.
    EXPECT_EQ(args::optional_f32(with(Json{{"k", 16777217}}), "k").value(), 16777216.0f);
    // Too large for a float, it becomes infinity and is not refused.
    EXPECT_TRUE(std::isinf(*args::optional_f32(with(Json{{"k", 1e300}}), "k").value()));
}

TEST(Args, UnsignedIntegers) {
    // A row has either ok or error. The largest u64 must come back exact, which a detour through
    // double would round up to 2^64. -1 is an "invalid value", an integer out of range, while 1e3
    // is an "invalid type": it is whole, but the parser stores it as floating point.
    struct Case {
        Json value;
        std::optional<std::uint64_t> ok;
        const char* error;
    } cases[] = {
        {0, 0u, nullptr},
        {Json(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max(),
         nullptr},
        {-1, std::nullopt,
         "invalid args `k` for command `cmd`: invalid value: integer `-1`, expected u64"},
        {1.5, std::nullopt,
         "invalid args `k` for command `cmd`: invalid type: floating point `1.5`, expected u64"},
        {Json::parse("1e3"), std::nullopt,
         "invalid args `k` for command `cmd`: invalid type: floating point `1000.0`, expected u64"},
        {"5", std::nullopt,
         "invalid args `k` for command `cmd`: invalid type: string \"5\", expected u64"},
        {false, std::nullopt,
         "invalid args `k` for command `cmd`: invalid type: boolean `false`, expected u64"},
    };
    for (const auto& c : cases) {
        auto r = args::optional_u64(with(Json{{"k", c.value}}), "k");
        if (c.ok) {
            ASSERT_TRUE(r) << c.value;
            // The first star opens the result and the second the optional inside it.
            EXPECT_EQ(**r, *c.ok);
        } else {
            ASSERT_FALSE(r) << c.value;
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

// The required forms: for numbers null counts as missing (as for the optional forms); for the
// list, as for required_string, only absence does.
TEST(Args, RequiredNumbersAndLists) {
    constexpr const char* missing =
        "invalid args `k` for command `cmd`: command cmd missing required key k";
    constexpr const char* bytes =
        "invalid args `k` for command `cmd`: command cmd expected a value for key k but the IPC "
        "call used a bytes payload";
    // One payload goes through all three readers, and each has either an expected value or an
    // error text. 7 passes as u64 and as 7.0 but not as a list; -2.5 passes only as f64. An empty
    // array is a valid list, and a wrong element is reported by its own type, without its
    // position.
    struct Case {
        Payload payload;
        std::optional<std::uint64_t> u64;
        std::optional<double> f64;
        std::optional<std::vector<std::string>> list;
        const char* u64_error;
        const char* f64_error;
        const char* list_error;
    } cases[] = {
        {Json::object(), {}, {}, {}, missing, missing, missing},
        {Json{{"K", 1}}, {}, {}, {}, missing, missing, missing},
        {Json{{"k", nullptr}},
         {},
         {},
         {},
         missing,
         missing,
         "invalid args `k` for command `cmd`: invalid type: null, expected a sequence"},
        {std::vector<std::uint8_t>{1}, {}, {}, {}, bytes, bytes, bytes},
        {Json{{"k", 7}},
         7u,
         7.0,
         {},
         nullptr,
         nullptr,
         "invalid args `k` for command `cmd`: invalid type: integer `7`, expected a sequence"},
        {Json{{"k", -2.5}},
         {},
         -2.5,
         {},
         "invalid args `k` for command `cmd`: invalid type: floating point `-2.5`, expected u64",
         nullptr,
         "invalid args `k` for command `cmd`: invalid type: floating point `-2.5`, expected a "
         "sequence"},
        {Json{{"k", Json::array()}},
         {},
         {},
         std::vector<std::string>{},
         "invalid args `k` for command `cmd`: invalid type: sequence, expected u64",
         "invalid args `k` for command `cmd`: invalid type: sequence, expected f64",
         nullptr},
        {Json{{"k", {"a", "", "/b"}}},
         {},
         {},
         std::vector<std::string>{"a", "", "/b"},
         "invalid args `k` for command `cmd`: invalid type: sequence, expected u64",
         "invalid args `k` for command `cmd`: invalid type: sequence, expected f64",
         nullptr},
        {Json{{"k", {"a", 1}}},
         {},
         {},
         {},
         "invalid args `k` for command `cmd`: invalid type: sequence, expected u64",
         "invalid args `k` for command `cmd`: invalid type: sequence, expected f64",
         "invalid args `k` for command `cmd`: invalid type: integer `1`, expected a string"},
        {Json{{"k", {nullptr}}},
         {},
         {},
         {},
         "invalid args `k` for command `cmd`: invalid type: sequence, expected u64",
         "invalid args `k` for command `cmd`: invalid type: sequence, expected f64",
         "invalid args `k` for command `cmd`: invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        const Request r = with(c.payload);
        // Label for failure messages; a byte payload has no dump().
        const std::string shown = std::holds_alternative<Json>(c.payload)
                                      ? std::get<Json>(c.payload).dump()
                                      : std::string("bytes");
        auto u = args::required_u64(r, "k");
        auto f = args::required_f64(r, "k");
        auto l = args::required_string_list(r, "k");
        if (c.u64) {
            // A failed read becomes 0 and then differs from the expected number, because no row
            // expects 0. A new row that does would need a check of the result first.
            EXPECT_EQ(u.value_or(0), *c.u64) << shown;
        } else {
            ASSERT_FALSE(u) << shown;
            EXPECT_EQ(u.error(), c.u64_error) << shown;
        }
        if (c.f64) {
            EXPECT_EQ(f.value_or(0), *c.f64) << shown;
        } else {
            ASSERT_FALSE(f) << shown;
            EXPECT_EQ(f.error(), c.f64_error) << shown;
        }
        if (c.list) {
            // Stops the test here on failure, since the next line dereferences the list.
            ASSERT_TRUE(l) << shown << ": " << l.error();
            EXPECT_EQ(*l, *c.list) << shown;
        } else {
            ASSERT_FALSE(l) << shown;
            EXPECT_EQ(l.error(), c.list_error) << shown;
        }
    }
}

}  // namespace
}  // namespace fw
