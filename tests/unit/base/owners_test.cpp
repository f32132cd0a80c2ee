/*
 * Checks that the owning wrappers for descriptors and GLib objects release what they hold exactly
 * once, at the right moment. Descriptors are followed by asking the kernel whether the number is
 * still open, GLib values by callbacks that set a flag or raise a counter. Most tests put the
 * owner in an inner block, move or release it there, and look at the outcome after the block has
 * ended.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "base/glib_ptr.h"
#include "base/unique_fd.h"

namespace base {
namespace {

// F_GETFD fails on a closed number. The answer holds only while nothing has opened a new
// descriptor, as that could reuse the number.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Has no destructor on purpose of the tests: the ends are plain numbers, to be handed to a
// UniqueFd or closed by hand. Both stay -1 if pipe2 fails.
struct PipeEnds {
    int read = -1, write = -1;
    PipeEnds() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
    }
};

TEST(UniqueFd, ClosesExactlyOnceWhereverItEndsUp) {
    PipeEnds p;
    ASSERT_GE(p.read, 0);
    {
        UniqueFd a(p.read);
        EXPECT_TRUE(a);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), p.read);
        EXPECT_TRUE(is_open(p.read));
    }
    EXPECT_FALSE(is_open(p.read));

    {
        UniqueFd a(p.write);
        UniqueFd b;
        PipeEnds q;
        UniqueFd c(q.read);
        b = std::move(a);
        c = std::move(b);  // closes q.read, takes p.write
        // Checked inside the block, so the old descriptor must be closed by the assignment itself
        // and not by the destructor of c.
        EXPECT_FALSE(is_open(q.read));
        EXPECT_TRUE(is_open(p.write));
        EXPECT_EQ(c.get(), p.write);
        ::close(q.write);
    }
    EXPECT_FALSE(is_open(p.write));
}

TEST(UniqueFd, ReleaseGivesUpWithoutClosingAndResetCloses) {
    PipeEnds p;
    ASSERT_GE(p.read, 0);
    int released = -1;
    {
        UniqueFd a(p.read);
        released = a.release();
        EXPECT_FALSE(a);
    }
    EXPECT_EQ(released, p.read);
    EXPECT_TRUE(is_open(p.read));
    ::close(p.read);

    UniqueFd b(p.write);
    b.reset();
    EXPECT_FALSE(b);
    EXPECT_FALSE(is_open(p.write));
    b.reset();  // nothing left to close
}

// Weak notification: GLib runs it when the object is disposed, so the flag turns true with the
// last reference.
void note_gone(gpointer gone, GObject*) { *static_cast<bool*>(gone) = true; }

// take_ref adopts the caller's reference, make_ref adds one, make_ref_sink sinks a floating
// one: in each case the owner's end leaves the object exactly as the call said.
TEST(GRef, EachWayInLeavesTheRightReferences) {
    enum class Way { Take, Make, Sink };
    struct Case {
        const char* what;
        Way way;
        GType type;
        bool gone_after_owner;
    } cases[] = {
        {"take_ref of our reference", Way::Take, G_TYPE_OBJECT, true},
        {"make_ref beside our reference", Way::Make, G_TYPE_OBJECT, false},
        {"make_ref_sink of a floating object", Way::Sink, G_TYPE_INITIALLY_UNOWNED, true},
    };
    for (const auto& c : cases) {
        bool gone = false;
        // A plain GObject starts with one reference that is ours; a G_TYPE_INITIALLY_UNOWNED one
        // starts floating, and sinking turns that reference into the owner's without raising the
        // count.
        auto* object = static_cast<GObject*>(g_object_new(c.type, nullptr));
        g_object_weak_ref(object, note_gone, &gone);
        {
            GRef<GObject> owner = c.way == Way::Take   ? take_ref(object)
                                  : c.way == Way::Make ? make_ref(object)
                                                       : make_ref_sink(object);
            EXPECT_EQ(owner.get(), object) << c.what;
            EXPECT_FALSE(g_object_is_floating(object)) << c.what;
            GRef<GObject> moved = std::move(owner);
            // The moved-from owner must be empty, or both would drop the same reference at the end
            // of the block.
            EXPECT_FALSE(owner) << c.what;
        }
        EXPECT_EQ(gone, c.gone_after_owner) << c.what;
        // Reached when our own reference outlives the owner, as with make_ref: the count went from
        // 1 to 2 and back to 1, and our unref ends the object.
        if (!gone) {
            EXPECT_EQ(object->ref_count, 1u) << c.what;
            g_object_unref(object);
            EXPECT_TRUE(gone) << c.what;
        }
    }
    EXPECT_FALSE(take_ref<GObject>(nullptr));
    EXPECT_FALSE(make_ref<GObject>(nullptr));
    EXPECT_FALSE(make_ref_sink<GObject>(nullptr));
}

// GLib wants an empty slot: a holder used for a second call frees the first error and holds
// the second, instead of keeping a stale one.
TEST(GErrorPtr, TakingTheSlotAgainFreesTheOldError) {
    GErrorPtr error;
    EXPECT_FALSE(error);
    EXPECT_EQ(error.message(), "");
    g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_FAILED, "first");
    ASSERT_TRUE(error);
    EXPECT_EQ(error.message(), "first");
    // Asking for the slot is what frees "first"; the holder is already empty before GLib writes
    // through the pointer.
    GError** slot = error.out();
    EXPECT_EQ(*slot, nullptr);
    EXPECT_FALSE(error);
    g_set_error_literal(slot, G_FILE_ERROR, G_FILE_ERROR_NOENT, "second");
    ASSERT_TRUE(error);
    EXPECT_EQ(error.message(), "second");
    EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));
    error.clear();
    EXPECT_FALSE(error);
}

void count_free(gpointer count) { ++*static_cast<int*>(count); }

TEST(Owner, ReleasesWithItsFunctionOnceAtTheEnd) {
    int bytes_freed = 0;
    int values_freed = 0;
    {
        // The free function receives the last argument, so releasing the bytes raises bytes_freed.
        GBytesPtr bytes(g_bytes_new_with_free_func("abc", 3, count_free, &bytes_freed));
        GHashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, count_free));
        // The stored value is the counter's own address, which the table passes to count_free when
        // it is destroyed. The key is a literal and has no free function.
        g_hash_table_insert(table.get(), const_cast<char*>("k"), &values_freed);
        GBytesPtr moved = std::move(bytes);
        EXPECT_EQ(g_bytes_get_size(moved.get()), 3u);
        EXPECT_EQ(bytes_freed, 0);
        EXPECT_EQ(values_freed, 0);
    }
    EXPECT_EQ(bytes_freed, 1);
    EXPECT_EQ(values_freed, 1);
}

}  // namespace
}  // namespace base
