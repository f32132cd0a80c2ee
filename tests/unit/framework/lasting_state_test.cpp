// What the bridge and the event sets keep of a page's calls beyond their answers: the access
// answers and the listeners stay under their bounds however many calls, and however long the
// texts in them, a page sends.

#include <gtest/gtest.h>

#include <string>

#include "detail.h"

namespace fw::detail {
namespace {

size_t text_bytes(const AccessCache& cache) {
    size_t n = 0;
    for (const auto& [key, answer] : cache.entries) n += key.size() + (answer ? answer->size() : 0);
    return n;
}

TEST(AccessCache, StaysUnderItsEntriesAndBytes) {
    struct Case {
        const char* what;
        size_t key_bytes;
        size_t answer_bytes;
        size_t calls;  // well past the entries' bound; an entry of a MiB is never kept, so
                       // a few hundred show that as well as thousands
    } cases[] = {
        {"short names", 40, 90, 5000},
        {"names of a kilobyte", 1000, 900, 5000},
        {"names just under an entry's bound", ACCESS_CACHE_ENTRY_BYTES / 2 - 100,
         ACCESS_CACHE_ENTRY_BYTES / 2 - 100, 5000},
        {"names of a MiB", 1 << 20, 1 << 20, 2 * ACCESS_CACHE_ENTRIES},
    };
    for (const auto& c : cases) {
        AccessCache cache;
        for (size_t i = 0; i < c.calls; ++i) {
            std::string key = std::to_string(i) + std::string(c.key_bytes, 'k');
            remember_answer(cache, key, std::string(c.answer_bytes, 'a'));
            ASSERT_LE(cache.entries.size(), ACCESS_CACHE_ENTRIES) << c.what;
            ASSERT_LE(text_bytes(cache), ACCESS_CACHE_BYTES) << c.what;
            ASSERT_LE(text_bytes(cache), cache.bytes) << c.what;
        }
    }
}

TEST(AccessCache, KeepsWhatFitsAndSkipsTheRest) {
    AccessCache cache;
    remember_answer(cache, "small", std::nullopt);
    remember_answer(cache, "refused", std::string("command x not allowed"));
    ASSERT_NE(cached_answer(cache, "small"), nullptr);
    EXPECT_EQ(*cached_answer(cache, "small"), std::nullopt);
    ASSERT_NE(cached_answer(cache, "refused"), nullptr);
    EXPECT_EQ(*cached_answer(cache, "refused"), "command x not allowed");
    // Too large to keep: judged again next time, and nothing else is dropped for it.
    remember_answer(cache, std::string(ACCESS_CACHE_ENTRY_BYTES, 'k'), std::nullopt);
    EXPECT_EQ(cached_answer(cache, std::string(ACCESS_CACHE_ENTRY_BYTES, 'k')), nullptr);
    EXPECT_EQ(cache.entries.size(), 2u);
    // Remembering a key twice counts it once.
    const size_t bytes = cache.bytes;
    remember_answer(cache, "small", std::nullopt);
    EXPECT_EQ(cache.bytes, bytes);
}

TEST(ListenerTable, BoundsHandlersAndNameBytes) {
    const std::string refusal =
        "too many event listeners: a document may hold " + std::to_string(LISTENERS_PER_DOCUMENT) +
        ", with " + std::to_string(LISTENER_NAME_BYTES >> 10) + " KiB of event names in all";
    ListenerTable t;
    // Many handlers of one name: the count is the bound.
    for (std::uint64_t id = 1; id <= LISTENERS_PER_DOCUMENT; ++id)
        ASSERT_TRUE(add_listener(t, "e", id));
    EXPECT_EQ(add_listener(t, "e", 5000), std::unexpected(refusal));
    EXPECT_EQ(add_listener(t, "other", 5000), std::unexpected(refusal));
    // A handler already listening is no new one.
    EXPECT_TRUE(add_listener(t, "e", 7));
    EXPECT_EQ(t.handlers, LISTENERS_PER_DOCUMENT);
    remove_listener(t, "e", 7);
    remove_listener(t, "e", 7);  // twice: counted once
    EXPECT_EQ(t.handlers, LISTENERS_PER_DOCUMENT - 1);
    EXPECT_TRUE(add_listener(t, "other", 5000));
    clear_listeners(t);
    EXPECT_TRUE(t.by_event.empty());

    // Long names: their bytes are the bound, and a name as long as the bound never fits.
    EXPECT_EQ(add_listener(t, std::string(LISTENER_NAME_BYTES + 1, 'n'), 1),
              std::unexpected(refusal));
    const std::string kib(1024, 'n');
    size_t added = 0;
    for (std::uint64_t id = 1; id < 1000; ++id) {
        if (add_listener(t, std::to_string(id) + kib, id)) ++added;
        ASSERT_LE(t.name_bytes, LISTENER_NAME_BYTES);
    }
    EXPECT_GE(added, 60u);
    EXPECT_LE(added, 64u);
    // A name whose last handler goes gives its bytes back; one more of the same name costs none.
    const std::string first = "1" + kib;
    ASSERT_TRUE(add_listener(t, first, 99999));
    remove_listener(t, first, 1);
    remove_listener(t, first, 99999);
    EXPECT_FALSE(t.by_event.contains(first));
    EXPECT_TRUE(add_listener(t, first, 1));
}

}  // namespace
}  // namespace fw::detail
