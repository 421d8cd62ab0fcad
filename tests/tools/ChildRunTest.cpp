// How the adapters start their tools and keep what the tools say: the one capture option, the
// exit codes, standard input, and a stop while a tool runs.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/common/AdapterLife.h"
#include "tools/common/ChildRun.h"

namespace {

TEST(ChildRun, CaptureKeepsOutputAndErrorsApart) {
    adapter::CapturedOutput captured;
    adapter::ChildOptions options;
    options.capture = &captured;
    EXPECT_EQ(adapter::RunChild({"sh", "-c", "echo out; echo err >&2; echo more; exit 3"}, options),
              3);
    EXPECT_EQ(captured.output, "out\nmore\n");
    EXPECT_EQ(captured.errors, "err\n");
}

TEST(ChildRun, PassedOnOutputHoldsBothStreamsInOrder) {
    std::string seen;
    adapter::ChildOptions options;
    options.onOutput = [&seen](std::string_view chunk) { seen.append(chunk); };
    EXPECT_EQ(adapter::RunChild({"sh", "-c", "echo one; echo two >&2; echo three"}, options), 0);
    EXPECT_EQ(seen, "one\ntwo\nthree\n");
}

TEST(ChildRun, ExitCodesSayHowTheToolEnded) {
    struct Case {
        std::vector<std::string> argv;
        int expected;
    };
    const Case cases[] = {
        {{"true"}, 0},
        {{"sh", "-c", "exit 255"}, 255},
        {{"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
        {{"sh", "-c", "kill -SEGV $$"}, 128 + SIGSEGV},
        {{"no-such-tool-anywhere"}, adapter::kStartFailedExit},
    };
    for (const Case& c : cases) {
        adapter::CapturedOutput captured;
        adapter::ChildOptions options;
        options.capture = &captured;
        EXPECT_EQ(adapter::RunChild(c.argv, options), c.expected) << c.argv.back();
    }
}

TEST(ChildRun, ReadsTheInputItIsGivenAndLargeOutputWhole) {
    adapter::Pipe input;
    ASSERT_TRUE(input.Open());
    ASSERT_EQ(write(input.write, "abc", 3), 3);
    input.CloseWrite();
    adapter::CapturedOutput captured;
    adapter::ChildOptions options;
    options.capture = &captured;
    options.input = input.read;
    EXPECT_EQ(adapter::RunChild({"cat"}, options), 0);
    EXPECT_EQ(captured.output, "abc");

    // More than a pipe holds, on both streams at once: neither may block the other.
    adapter::CapturedOutput big;
    options = {};
    options.capture = &big;
    EXPECT_EQ(adapter::RunChild(
                  {"sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"}, options),
              0);
    EXPECT_EQ(big.output.size(), 300000u);
    EXPECT_EQ(big.errors.size(), 200000u);
}

// The tool asks its adapter to stop (as the program's stop does) and would then sleep on: the
// stop kills it, no later tool starts, and the adapter ends of the stop signal.
TEST(ChildRunDeathTest, AStopKillsTheToolAndEndsTheAdapterOfTheSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            adapter::InstallStopHandling();
            const auto start = std::chrono::steady_clock::now();
            adapter::CapturedOutput captured;
            adapter::ChildOptions options;
            options.capture = &captured;
            const int result =
                adapter::RunChild({"sh", "-c", "kill -TERM $PPID; exec sleep 60"}, options);
            const bool quick = std::chrono::steady_clock::now() - start < std::chrono::seconds(30);
            if (!quick || result != 128 + SIGKILL || !adapter::Stopped() ||
                adapter::RunChild({"true"}, options) != adapter::StoppedExit()) {
                _exit(1);
            }
            adapter::Finish(adapter::StoppedExit());
            _exit(2);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
