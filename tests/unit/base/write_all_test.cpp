/*
 * Checks that write_all and copy_all deliver every byte once and in order, or return the errno of
 * the failure. Pipes supply the hard conditions: a full one forces partial or blocked writes, a
 * closed reader or a wrong end forces errors. Data comes from pattern() and is collected by
 * read_all(), usually on a second thread, because a large write cannot finish until someone drains
 * the pipe. The write end must be closed before that thread is joined.
 */
#include "base/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace base {
namespace {

// Owns both ends. Closing sets the member to -1, so a test may close an end early and the
// destructor will not close that number again.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// Returns at end of file, which on a pipe comes only when the last write end is closed. A read
// error also ends it, with what was read so far.
std::string read_all(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Keeps the low byte of the sum: at i = 7, 917 + 1 = 918 gives 150. The sequence repeats every
// 1792 bytes, which does not divide 4096, so a lost or doubled page shows as a mismatch.
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 131 + i / 7);
    return s;
}

// Far more than a pipe holds, so the writes are partial while a reader drains it.
TEST(WriteAll, WritesEveryByteThroughPartialWrites) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{3 << 20} + 17}) {
        Pipe p;
        ASSERT_GE(p.read, 0);
        const std::string payload = pattern(size);
        std::string got;
        // Must run before the write starts: the largest size would otherwise block for good on a
        // full pipe.
        std::thread reader([&] { got = read_all(p.read); });
        EXPECT_TRUE(write_all(p.write, payload)) << size;
        p.close_write();
        reader.join();
        EXPECT_EQ(got.size(), size);
        // Compared inside EXPECT_TRUE, so a failure does not print megabytes of data.
        EXPECT_TRUE(got == payload) << size;
    }
}

std::atomic<int> g_signals{0};
void count_signal(int) { g_signals.fetch_add(1); }

// A signal that arrives while the writer waits on a full pipe interrupts the write (no
// SA_RESTART); the loop takes that up again and nothing is lost or written twice.
TEST(WriteAll, GoesOnAfterAnInterruptedWrite) {
    struct sigaction action {
    }, old{};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
    g_signals = 0;

    Pipe p;
    ASSERT_GE(p.read, 0);
    // Fill the pipe so that the next write blocks before it takes a byte.
    ASSERT_EQ(::fcntl(p.write, F_SETFL, O_NONBLOCK), 0);
    // What the pipe already holds comes out ahead of the payload, so it is recorded for the final
    // comparison.
    std::string filler;
    const std::string block(4096, 'f');
    for (;;) {
        const ssize_t n = ::write(p.write, block.data(), block.size());
        if (n <= 0) break;
        filler.append(block, 0, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(errno, EAGAIN);
    // Back to blocking mode; otherwise write_all would meet EAGAIN instead of waiting.
    ASSERT_EQ(::fcntl(p.write, F_SETFL, 0), 0);

    const std::string payload = pattern(1 << 20);
    // write_all runs on the test's own thread, so the helper aims its signals at this one; a
    // signal taken by the helper would interrupt nothing.
    const pthread_t writer = ::pthread_self();
    std::string got;
    std::thread helper([&] {
        // Nothing is read until all three signals are sent, so the pipe stays full and each finds
        // the writer blocked. The pauses also keep pending signals from merging into one.
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::pthread_kill(writer, SIGUSR1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        got = read_all(p.read);
    });
    const auto written = write_all(p.write, payload);
    p.close_write();
    helper.join();
    ::sigaction(SIGUSR1, &old, nullptr);

    EXPECT_TRUE(written);
    EXPECT_EQ(g_signals.load(), 3);
    EXPECT_EQ(got.size(), filler.size() + payload.size());
    EXPECT_TRUE(got == filler + payload);
}

// Writing to a pipe without a reader raises SIGPIPE, which by default ends the process; with it
// ignored, write returns EPIPE. The last case shows that empty data succeeds even with descriptor
// -1.
TEST(WriteAll, AFailedWriteIsItsErrno) {
    ::signal(SIGPIPE, SIG_IGN);
    Pipe closed_reader;
    closed_reader.close_read();
    Pipe wrong_end;
    struct Case {
        const char* what;
        int fd;
        std::string data;
        int error;  // 0: success
    } cases[] = {
        {"no reader left", closed_reader.write, "x", EPIPE},
        {"the read end", wrong_end.read, "x", EBADF},
        {"no descriptor", -1, "x", EBADF},
        {"nothing to write, no descriptor", -1, "", 0},
    };
    for (const auto& c : cases) {
        const auto r = write_all(c.fd, c.data);
        if (c.error == 0) {
            EXPECT_TRUE(r) << c.what;
        } else {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
    }
}

// A temporary file holding `text`, read from its start.
int file_with(const std::string& text) {
    FILE* f = std::tmpfile();
    if (!f) return -1;
    // The temporary file has no lasting name and goes away with its last descriptor, so the
    // duplicate keeps it alive past fclose.
    const int fd = ::dup(::fileno(f));
    std::fclose(f);
    if (fd < 0 || !write_all(fd, text) || ::lseek(fd, 0, SEEK_SET) != 0) return -1;
    return fd;
}

// File to file goes through the kernel; a pipe on either side is not offered there and goes
// through the buffer. Either way every byte from the offset on arrives, once.
TEST(CopyAll, CopiesTheRestOfTheSourceWhicheverWayTheKernelAllows) {
    const std::string text = pattern((3 << 20) + 5);
    {
        const int from = file_with(text), to = file_with("");
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        // Copying starts at the current offset: the first 5 bytes are skipped and exactly 3 << 20
        // should arrive.
        ASSERT_EQ(::lseek(from, 5, SEEK_SET), 5);
        EXPECT_TRUE(copy_all(from, to));
        // The copy left the offset at the end, where read_all would find nothing.
        ASSERT_EQ(::lseek(to, 0, SEEK_SET), 0);
        EXPECT_EQ(read_all(to), text.substr(5)) << "file to file";
        ::close(from);
        ::close(to);
    }
    {
        const int from = file_with(text);
        ASSERT_GE(from, 0);
        Pipe p;
        std::string got;
        std::thread reader([&] { got = read_all(p.read); });
        EXPECT_TRUE(copy_all(from, p.write));
        p.close_write();
        reader.join();
        EXPECT_EQ(got, text) << "file to pipe";
        ::close(from);
    }
}

// The source holds one byte so that a write is really attempted; an empty one might never touch
// the target.
TEST(CopyAll, AFailedCopyIsItsErrno) {
    const int from = file_with("x");
    ASSERT_GE(from, 0);
    Pipe wrong_end;
    const auto into_read_end = copy_all(from, wrong_end.read);
    ASSERT_FALSE(into_read_end);
    EXPECT_EQ(into_read_end.error(), EBADF);
    const auto from_nothing = copy_all(-1, wrong_end.write);
    ASSERT_FALSE(from_nothing);
    EXPECT_EQ(from_nothing.error(), EBADF);
    ::close(from);
}

}  // namespace
}  // namespace base
