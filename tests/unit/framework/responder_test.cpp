#include "request.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace fw {
namespace {

TEST(Responder, DeliversExactlyOneAnswerWhateverTheRace) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> delivered{0};
        Responder r([&](Answer) { delivered.fetch_add(1); });
        std::vector<std::thread> racers;
        for (int i = 0; i < 8; ++i) {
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

}  // namespace
}  // namespace fw
