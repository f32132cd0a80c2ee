/*
 * Checks that a Responder hands its callback at most one Answer, and that a named one still
 * delivers a rejection when a command ends without answering. Copies share one slot, so the first
 * answer through any copy wins and later ones are ignored. The drop tests let the last copy go out
 * of scope, here or on a worker thread, and the RunGuarded cases send exceptions through
 * run_guarded. Callbacks write to locals by reference, so those locals are declared before the
 * scope that ends the responder.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "request.h"
#include "tasks.h"

namespace fw {
namespace {

TEST(Responder, DeliversExactlyOneAnswerWhateverTheRace) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> delivered{0};
        Responder r([&](Answer) { delivered.fetch_add(1); });
        std::vector<std::thread> racers;
        for (int i = 0; i < 8; ++i) {
            // Each thread holds its own copy, so four resolves (odd i) and four rejects (even i)
            // compete for the one slot.
            racers.emplace_back([r, i] {
                if (i % 2)
                    r.resolve(i);
                else
                    r.reject("no");
            });
        }
        for (auto& t : racers) t.join();
        EXPECT_EQ(delivered.load(), 1);
        EXPECT_TRUE(r.answered());
    }
}

TEST(Responder, CopiesShareTheOneSlot) {
    std::vector<Answer> got;
    Responder a([&](Answer x) { got.push_back(std::move(x)); });
    Responder b = a;
    b.reject("first");
    a.resolve(2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].ok);
    EXPECT_EQ(got[0].value, "first");
}

TEST(Responder, AnEmptyResponderIgnoresAnswers) {
    Responder none;
    none.resolve(1);
    EXPECT_FALSE(none.answered());
}

TEST(Responder, ACallDroppedUnansweredIsRejected) {
    std::vector<Answer> got;
    {
        Responder r([&](Answer a) { got.push_back(std::move(a)); }, "tts_speak");
        Responder copy = r;  // only the last copy going away counts
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].ok);
    EXPECT_EQ(got[0].value, "command tts_speak ended without an answer");

    got.clear();
    {
        Responder answered([&](Answer a) { got.push_back(std::move(a)); }, "tts_speak");
        answered.resolve(1);
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ok);

    got.clear();
    {
        // Without a command name, dropping the last copy unanswered delivers nothing.
        Responder silent([&](Answer a) { got.push_back(std::move(a)); });
    }
    EXPECT_TRUE(got.empty());
}

TEST(Responder, ACallDroppedOnAWorkerIsRejected) {
    std::promise<Answer> got;
    auto future = got.get_future();
    {
        Request r;
        r.command = "velun_window_ctl";
        r.responder = Responder([&got](Answer a) { got.set_value(std::move(a)); }, r.command);
        // The request moves into the task, so the last responder goes away with the task after the
        // throw. The promise carries the rejection back to this thread, and a second delivery
        // would make set_value throw.
        spawn([r = std::move(r)] { throw std::runtime_error("lost"); });
    }
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto a = future.get();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "command velun_window_ctl ended without an answer");
}

void throws_runtime(Request&) { throw std::runtime_error("disk on fire"); }
void throws_int(Request&) { throw 7; }
void moves_away_and_throws(Request& r) {
    // keep is destroyed while the exception unwinds. The expected text is still the exception's,
    // so run_guarded must hold another copy, or the drop rejection would come first.
    Responder keep = std::move(r.responder);
    (void)keep;
    throw std::logic_error("after the move");
}
void answers_then_throws(Request& r) {
    r.responder.resolve(5);
    throw std::runtime_error("late");
}

TEST(RunGuarded, AnExceptionBecomesTheRejection) {
    struct Case {
        void (*body)(Request&);
        bool ok;
        Json value;
    } cases[] = {
        {throws_runtime, false, "command tts_speak failed: disk on fire"},
        {throws_int, false, "command tts_speak failed"},
        {moves_away_and_throws, false, "command tts_speak failed: after the move"},
        {answers_then_throws, true, 5},
    };
    for (const auto& c : cases) {
        std::vector<Answer> got;
        {
            Request r;
            r.command = "tts_speak";
            r.responder = Responder([&got](Answer a) { got.push_back(std::move(a)); }, r.command);
            // The request dies at the end of this scope, before the size check, so an extra
            // rejection from the drop would be counted too.
            run_guarded(r, c.body);
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].ok, c.ok);
        EXPECT_EQ(got[0].value, c.value);
    }
}

}  // namespace
}  // namespace fw
