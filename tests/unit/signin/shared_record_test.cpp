/*
 * Pins the sign-in record that programs share as text: the rules its fields must meet, the JSON
 * written for it and the forms accepted when it is read. A record goes from make_shared_record
 * through shared_record_json to parse_shared_record, and both ends apply the same length and
 * character rules. The parser is also given hand-built texts that the writer would not produce.
 * Unusable input gives an empty optional on either side.
 */
#include "store/shared_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/stamp.h"

namespace velun::signin {
namespace {

// Exactly 16 characters, the shortest length allowed, so each use also touches the lower bound.
const std::string kToken16 = "abcdefghij-_.~+/";  // every special token character
const std::string kUser = "user_01-X";

// Adds braces and nothing else: members are neither escaped nor checked, which lets the cases
// repeat, drop or reorder keys.
std::string obj(const std::string& members) { return "{" + members + "}"; }

TEST(SharedRecordJson, WritesMembersInTheirFixedOrder) {
    // The "/" in the token must be written as it is, not as "\/".
    const SharedRecord r{1, "u-1", "tok/en+=~_.-0123456789", 1700000000123};
    EXPECT_EQ(
        shared_record_json(r),
        R"({"v":1,"user_id":"u-1","refresh_token":"tok/en+=~_.-0123456789","updated_at":1700000000123})");
    // The token "t" is far below the 16-character minimum and is written all the same: the writer
    // does not check the rules, make_shared_record and the parser do.
    const SharedRecord negative{1, "u", "t", -1};
    EXPECT_EQ(shared_record_json(negative),
              R"({"v":1,"user_id":"u","refresh_token":"t","updated_at":-1})");
}

TEST(SharedRecord, WhatOneProgramStoresAnotherReadsBack) {
    auto made = make_shared_record(kUser, kToken16);
    ASSERT_TRUE(made.has_value());
    auto read = parse_shared_record(shared_record_json(*made));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, *made);
}

TEST(MakeSharedRecord, StampsAndChecksTheRules) {
    // Reading the clock before and after the call brackets updated_at without needing a fixed
    // time.
    const std::int64_t before = now_millis();
    auto made = make_shared_record(kUser, kToken16);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->v, 1);
    EXPECT_EQ(made->user_id, kUser);
    EXPECT_EQ(made->refresh_token, kToken16);
    EXPECT_GE(made->updated_at, before);
    EXPECT_LE(made->updated_at, now_millis());

    EXPECT_FALSE(make_shared_record("", kToken16));
    // The token is 17 characters long, so it is the space that fails it and not the length.
    EXPECT_FALSE(make_shared_record(kUser, "abcdefgh ijklmnop"));
    EXPECT_FALSE(make_shared_record(kUser, std::string(15, 'a')));
    EXPECT_FALSE(make_shared_record("a.b", kToken16));
}

TEST(RecordRules, LengthsAndCharacters) {
    struct Case {
        std::string user_id;
        std::string token;
        bool valid;
    };
    // The bounds are inclusive: 1 to 64 bytes for the id, 16 to 4096 for the token. Tokens with a
    // bad character are padded to at least 16 bytes, for example 15 letters and a space, so that
    // the length rule cannot be what refuses them.
    const Case cases[] = {
        {"a", std::string(16, 'a'), true},
        {std::string(64, 'a'), std::string(4096, 'a'), true},
        {std::string(65, 'a'), std::string(16, 'a'), false},
        {"", std::string(16, 'a'), false},
        {"a.b", std::string(16, 'a'), false},
        {"a b", std::string(16, 'a'), false},
        {"\xC3\xA9", std::string(16, 'a'), false},  // a non-ASCII letter
        {"a", std::string(15, 'a'), false},
        {"a", std::string(4097, 'a'), false},
        {"a", std::string(15, 'a') + " ", false},
        {"a", std::string(15, 'a') + "\xC3\xA9", false},
        {"a", std::string(15, 'a') + "!", false},
    };
    for (const Case& c : cases) {
        const SharedRecord r{1, c.user_id, c.token, 0};
        EXPECT_EQ(shared_record_is_valid(r), c.valid) << c.user_id << " / " << c.token.size();
    }
    // The fields are good here, so the version alone decides: the neighbours of 1 on both sides
    // are refused.
    EXPECT_FALSE(shared_record_is_valid(SharedRecord{2, "a", std::string(16, 'a'), 0}));
    EXPECT_FALSE(shared_record_is_valid(SharedRecord{0, "a", std::string(16, 'a'), 0}));
}

TEST(ParseSharedRecord, AcceptedForms) {
    const std::string id = "\"user_id\":\"" + kUser + "\"";
    const std::string tok = "\"refresh_token\":\"" + kToken16 + "\"";
    struct Case {
        std::string text;
        std::int64_t updated_at;
    };
    // The array form goes by position: version, user id, token and an optional time. An unknown
    // key may even appear twice, as "x" does, whereas a known key given twice makes the text
    // unusable (see the next test).
    const Case cases[] = {
        {obj("\"v\":1," + id + "," + tok + ",\"updated_at\":5"), 5},
        {obj("\"updated_at\":5," + tok + "," + id + ",\"v\":1"), 5},  // any order
        {obj("\"v\":1," + id + "," + tok), 0},                        // updated_at missing
        {obj("\"v\":1," + id + "," + tok + ",\"x\":5,\"x\":[1,{\"v\":2}]"),
         0},  // other keys skipped
        {obj("\"v\":1," + id + "," + tok + ",\"updated_at\":-9223372036854775808"), INT64_MIN},
        {" \t\r\n" + obj("\"v\":1," + id + "," + tok) + "\n ", 0},
        {"[1,\"" + kUser + "\",\"" + kToken16 + "\"]", 0},
        {"[1,\"" + kUser + "\",\"" + kToken16 + "\",77]", 77},
        {obj("\"v\":1,\"user_id\":\"\\u0061\"," + tok), 0},  // escapes are decoded
    };
    for (const Case& c : cases) {
        auto r = parse_shared_record(c.text);
        ASSERT_TRUE(r.has_value()) << c.text;
        EXPECT_EQ(r->updated_at, c.updated_at) << c.text;
        EXPECT_EQ(r->v, 1);
        EXPECT_EQ(r->refresh_token, kToken16);
    }
}

TEST(ParseSharedRecord, UnusableTextsGiveNoRecord) {
    const std::string id = "\"user_id\":\"" + kUser + "\"";
    const std::string tok = "\"refresh_token\":\"" + kToken16 + "\"";
    const std::string good = obj("\"v\":1," + id + "," + tok);
    // A known key given twice is refused even if both values agree. A time of 9223372036854775808
    // is one above the int64 maximum and must be refused, not wrapped, and 1.0 does not count as
    // the integer 1. Surrounding white space is accepted elsewhere, but a byte-order mark is not.
    // The run of 100000 brackets must end in a refusal, not in an exhausted stack.
    const std::string cases[] = {
        "",
        "null",
        "\"text\"",
        "not json",
        obj(id + "," + tok),    // no v
        obj("\"v\":1," + tok),  // no user_id
        obj("\"v\":1," + id),   // no refresh_token
        obj("\"v\":2," + id + "," + tok),
        obj("\"v\":256," + id + "," + tok),
        obj("\"v\":-1," + id + "," + tok),
        obj("\"v\":1.0," + id + "," + tok),
        obj("\"v\":\"1\"," + id + "," + tok),
        obj("\"v\":1,\"user_id\":7," + tok),
        obj("\"v\":1," + id + ",\"refresh_token\":null"),
        obj("\"v\":1," + id + "," + tok + ",\"updated_at\":9223372036854775808"),
        obj("\"v\":1," + id + "," + tok + ",\"updated_at\":1.5"),
        obj("\"v\":1," + id + "," + tok + ",\"updated_at\":\"5\""),
        obj("\"v\":1," + id + "," + id + "," + tok),  // user_id twice
        obj("\"v\":1,\"v\":1," + id + "," + tok),
        obj("\"v\":1," + id + "," + tok + ",\"updated_at\":1,\"updated_at\":1"),
        good + "x",  // text after the brace
        good + good,
        "\xEF\xBB\xBF" + good,  // byte-order mark
        obj("\"v\":1,\"user_id\":\"a.b\"," + tok),
        obj("\"v\":1," + id + ",\"refresh_token\":\"" + std::string(15, 'a') + "\""),
        obj("\"v\":1," + id + ",\"refresh_token\":\"" + std::string(4097, 'a') + "\""),
        obj("\"v\":1,\"user_id\":\"" + std::string(65, 'a') + "\"," + tok),
        "[1,\"" + kUser + "\"]",
        "[1,\"" + kUser + "\",\"" + kToken16 + "\",1,2]",
        "[\"" + kUser + "\",1,\"" + kToken16 + "\"]",
        obj("\"v\":1,\"user_id\":\"\xff\"," + tok),  // not UTF-8
        std::string(100000, '['),                    // deep nesting
    };
    for (const std::string& text : cases) {
        // Cutting the text keeps a failure message readable for the very long cases.
        EXPECT_FALSE(parse_shared_record(text).has_value()) << text.substr(0, 200);
    }
}

TEST(ParseSharedRecord, LengthBoundsOfTheToken) {
    // Both ends of the range must pass through the parser too; their outer neighbours, 15 and
    // 4097, are among the refused texts above.
    for (std::size_t len : {16u, 4096u}) {
        const std::string text = "[1,\"u\",\"" + std::string(len, 'z') + "\"]";
        EXPECT_TRUE(parse_shared_record(text).has_value()) << len;
    }
    const std::string id64 = "[1,\"" + std::string(64, 'u') + "\",\"" + kToken16 + "\"]";
    EXPECT_TRUE(parse_shared_record(id64).has_value());
}

}  // namespace
}  // namespace velun::signin
