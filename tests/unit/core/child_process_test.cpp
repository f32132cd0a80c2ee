/*
 * Checks running programs in two ways. run_capture starts one, collects both its streams and its
 * status, and returns a text on failure; spawn hands back a Child that the caller must wait for,
 * with an errno on failure. The tests use small system programs such as sh, printf and sleep, and
 * cover output, environment, time limits and the rule that a status is collected once.
 */
#include "child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>

namespace velun::core {
namespace {

using namespace std::chrono_literals;

// -1 marks a child that did not exit by itself, since real exit codes run from 0 to 255.
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(RunCapture, KeepsOutputAndErrorApartAndReportsTheStatus) {
    auto r = run_capture({"sh", "-c", "printf 'out\\n'; printf 'err' >&2; exit 3"}, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "out\n");
    EXPECT_EQ(r->err, "err");
    EXPECT_EQ(exit_code(r->status), 3);
}

TEST(RunCapture, ReadsBothStreamsSideBySide) {
    // Far more than a pipe holds on each stream: a reader of one stream at a time would stall.
    auto r = run_capture(
        {"sh", "-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2; echo done"}, {});
    ASSERT_TRUE(r) << r.error();
    // 1000000 zero bytes and the five of "done\n".
    EXPECT_EQ(r->out.size(), 1000005u);
    EXPECT_EQ(r->err.size(), 1000000u);
}

TEST(RunCapture, InputIsTheNullDeviceAndTheEnvironmentIsExtended) {
    CaptureOptions o;
    o.env = {{"APPDIR", "/some where"}, {"HOME", "/replaced"}};
    // cat reaches end of file at once on the null device and adds nothing, so the output is that
    // of printf alone.
    auto r = run_capture({"sh", "-c", "cat; printf '%s|%s' \"$APPDIR\" \"$HOME\""}, o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "/some where|/replaced");
}

TEST(RunCapture, ArgumentsReachTheProgramUnchanged) {
    // No shell stands between: "$(id)" arrives as five characters, not as the result of a command.
    auto r = run_capture({"printf", "%s", "$(id) ; `x` 'q' \"d\""}, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "$(id) ; `x` 'q' \"d\"");
}

TEST(RunCapture, EndsAChildThatOutstaysItsTime) {
    CaptureOptions o;
    o.time_limit = 300ms;
    const auto start = std::chrono::steady_clock::now();
    auto r = run_capture({"sleep", "30"}, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "timed out");
    // Well above the 300 ms limit to allow for a slow machine, yet far below 30 s, so the child
    // was not simply waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(RunCapture, AProgramThatCannotStartIsAnError) {
    auto r = run_capture({"/nonexistent/program"}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory");
    // An empty argument list names no program and has to fail as well.
    EXPECT_FALSE(run_capture({}, {}));
}

TEST(Spawn, ChildIsCollectedByItsOwner) {
    auto child = spawn({"true"}, Streams::OutputQuiet);
    ASSERT_TRUE(child);
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_code(*status), 0);
    EXPECT_FALSE(child->wait());  // only once
    EXPECT_EQ(spawn({"/nonexistent/program"}, Streams::Inherit).error(), ENOENT);
}

TEST(Spawn, ABoundedWaitCollectsOrLeavesTheChildOwned) {
    auto quick = spawn({"true"}, Streams::OutputQuiet);
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->wait_for(10s), Child::WaitEnd::Ended);
    EXPECT_FALSE(quick->wait());  // already collected

    auto slow = spawn({"sleep", "30"}, Streams::OutputQuiet);
    ASSERT_TRUE(slow);
    // A timeout does not end the child or give it up; the caller still has to kill and collect it,
    // and the status then shows a signal rather than an exit.
    EXPECT_EQ(slow->wait_for(100ms), Child::WaitEnd::TimedOut);
    slow->kill();
    const auto status = slow->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
}

}  // namespace
}  // namespace velun::core
