/*
 * Tests the console command runner against a helper program that the test steers with short action
 * words. Each test builds a TDosCommand, sets its command line and limits, calls Execute, and then
 * waits for IsRunning to turn false. It then checks the captured lines, their kinds, RunStatus,
 * ExitValue and the events the Recorder saw. Lines reach the handler on the command's own thread,
 * while the terminate event comes from the worker thread. The static start hook and error handler
 * are shared by every command, and TearDown resets them. TearDown also waits until
 * TDosThread::LiveCount is zero, so no worker carries over into the next test.
 */
#include <QCoreApplication>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "console/DosCommand.h"
#include "console/DosThread.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/Processes.h"

namespace {

using namespace std::chrono_literals;

// The helper's path comes from the CONSOLE_HELPER build macro, so every test runs the same binary.
const std::string kHelper = CONSOLE_HELPER;

// Quotes the helper's path so that a path with spaces stays one word when the runner splits the
// line. The actions follow as separate words, for example HelperLine("x:3") gives the quoted path,
// a space, then x:3.
std::string HelperLine(const std::string& actions) {
    return "\"" + kHelper + "\" " + actions;
}

using testsupport::Eventually;
using testsupport::ProcessGone;
using testsupport::WaitFor;

// The number after `prefix` in the first captured line that starts with it, or -1.
pid_t NumberAfter(const std::vector<std::string>& lines, const std::string& prefix) {
    // Only the first matching line counts, so a later line with the same prefix cannot change the
    // result.
    for (const std::string& line : lines) {
        // rfind with position 0 only matches at the start, which makes it a starts-with test. The
        // size check skips a line that holds nothing but the prefix. For example, "pid 4711" with
        // prefix "pid " passes and yields 4711.
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size()) {
            return static_cast<pid_t>(std::stol(line.substr(prefix.size())));
        }
    }
    // Tests assert the result is greater than zero, so -1 makes them fail when the helper never
    // printed the line.
    return -1;
}

// What the events of one command reported.
struct Recorder {
    // Written only from the line handler, which runs on the owner thread, so it has no lock.
    std::vector<std::string> lines;  // OnNewLine, on the command's thread
    std::vector<TOutputType> kinds;
    // Starts true and is ANDed on each delivery, so a single delivery from any other thread leaves
    // it false for good.
    bool linesOnOwnerThread = true;
    // Guards the three terminate fields, because OnTerminated runs on the worker while the test
    // reads from the main thread.
    std::mutex mutex;  // OnTerminated comes from the worker
    int terminated = 0;
    uint32_t terminatedCode = 0;
    // Set true when the terminate event runs on a thread other than the command's own.
    bool terminatedOnWorker = false;

    // Captures the command's owner thread once, so that each callback can compare it with the
    // thread it actually runs on. Attach must come before Execute, or early events are missed.
    void Attach(TDosCommand& command) {
        QThread* owner = command.thread();
        command.SetOnNewLine([this, owner](TDosCommand*, std::string line, TOutputType kind) {
            linesOnOwnerThread = linesOnOwnerThread && QThread::currentThread() == owner;
            lines.push_back(line);
            kinds.push_back(kind);
        });
        command.SetOnTerminated([this, owner](TDosCommand*, uint32_t code) {
            std::lock_guard<std::mutex> lock(mutex);
            ++terminated;
            terminatedCode = code;
            terminatedOnWorker = QThread::currentThread() != owner;
        });
    }
    // Reads the count under the same mutex the worker takes, so a count bumped on the worker is
    // seen whole.
    int Terminated() {
        std::lock_guard<std::mutex> lock(mutex);
        return terminated;
    }
};

class DosCommandTest : public testing::Test {
  protected:
    void TearDown() override {
        // Both hooks are static and would otherwise reach the commands of later tests.
        TDosThread::SetStartHook(nullptr);
        TDosCommand::SetErrorHandler(nullptr);
        // Every worker of the test has freed itself before the next test begins.
        EXPECT_TRUE(Eventually([] { return TDosThread::LiveCount() == 0; }));
    }

    // Waits through Eventually, which, as this file uses it, lets the command's queued events
    // arrive while it polls.
    static void RunToEnd(TDosCommand& command) {
        command.Execute();
        ASSERT_TRUE(Eventually([&] { return !command.IsRunning(); }));
    }
};

// Pins the defaults that a fresh command reports before any setter or run: empty command line, no
// handlers, no limits, hidden window, CRLF line ends, priority class 32, and status and exit value
// 0.
TEST_F(DosCommandTest, ConstructionDefaults) {
    TDosCommand command;
    EXPECT_EQ(command.CommandLine(), "");
    EXPECT_FALSE(command.OnNewLine());
    EXPECT_FALSE(command.OnTerminated());
    EXPECT_FALSE(command.InputToOutput());
    EXPECT_EQ(command.MaxTimeAfterBeginning(), 0);
    EXPECT_EQ(command.MaxTimeAfterLastOutput(), 0);
    EXPECT_EQ(command.ShowWindow(), swHIDE);
    EXPECT_EQ(command.CreationFlag(), fCREATE_NEW_CONSOLE);
    EXPECT_EQ(command.ReturnCode(), rcCRLF);
    EXPECT_EQ(command.OutputReturnCode(), rcCRLF);
    EXPECT_EQ(command.PriorityClass(), 32);
    EXPECT_EQ(command.RunStatus(), 0);
    EXPECT_EQ(command.ExitValue(), 0u);
    EXPECT_TRUE(command.CapturedLines().empty());
    EXPECT_TRUE(command.InputQueue().empty());
    EXPECT_EQ(command.DisplayLines(), nullptr);
    EXPECT_EQ(command.Watchdog(), nullptr);
    EXPECT_FALSE(command.IsRunning());
}

// ---------------------------------------------------------------------------------------------
// Splitting the output into lines.

struct SplitCase {
    const char* name;
    std::string actions;  // helper actions; each w: is a read of its own
    std::vector<std::string> captured;
    std::vector<TOutputType> kinds;
    std::vector<std::string> display;
    // The line-end style the command reports after the run. It stays rcCRLF when the output holds
    // no line end at all, as in the burst case.
    TReturnCode returnCode;
    // What the line handler got, when it differs from what was captured (a growing unfinished
    // line is one captured entry but a delivery per read).
    std::vector<std::string> handled = {};
    // Left empty when the handler's kinds equal the captured kinds.
    std::vector<TOutputType> handledKinds = {};
};

// Runs once per SplitCase below, and the case's name becomes the test's name.
class SplitTest : public DosCommandTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, DeliversLinesAsSplit) {
    const SplitCase& c = GetParam();
    TDosCommand command;
    Recorder rec;
    rec.Attach(command);
    std::vector<std::string> display;
    command.SetDisplayLines(&display);
    command.SetCommandLine(HelperLine(c.actions));
    RunToEnd(command);
    // Every split case ends by itself, so each expects the same status of 8.
    EXPECT_EQ(command.RunStatus(), 8);
    EXPECT_EQ(command.CapturedLinesSnapshot(), c.captured);
    EXPECT_EQ(command.CapturedKinds(), c.kinds);
    // Where handled is empty, the handler must have seen exactly the captured lines.
    EXPECT_EQ(rec.lines, c.handled.empty() ? c.captured : c.handled);
    EXPECT_EQ(rec.kinds, c.handledKinds.empty() ? c.kinds : c.handledKinds);
    EXPECT_TRUE(rec.linesOnOwnerThread);
    // The display list keeps only finished text: an unfinished line shows up once in its final
    // form. In UnfinishedThenCompleted, "ab" is captured and handled, yet only "abcd" is
    // displayed.
    EXPECT_EQ(display, c.display);
    EXPECT_EQ(command.OutputReturnCode(), c.returnCode);
}

// Short names that keep the case table below readable.
constexpr TOutputType E = otEntireLine;
constexpr TOutputType B = otBeginningOfLine;

// A few traces of the table. In UnfinishedGrowsInItsOneEntry, the reads "ab" and "cd" replace one
// captured entry, which grows to "abcd". The read "ef\n" then appends "abcdef" as an entire line,
// while the handler saw ab, abcd and abcdef. In UnfinishedLastLineDeliveredTwice, the trailing
// "tail" is delivered again as a beginning of line when the run ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    testing::Values(
        SplitCase{"CrLfInOneRead", "w:a\\r\\nb\\r\\n", {"a", "b"}, {E, E}, {"a", "b"}, rcCRLF},
        // The CR ends the line at once; the LF that starts the next read is skipped.
        SplitCase{"CrLfSplitAcrossReads", "w:a\\r w:\\n", {"a"}, {E}, {"a"}, rcLF},
        SplitCase{
            "LfLaterInNextReadStillEnds", "w:a\\r w:\\nb\\n", {"a", "b"}, {E, E}, {"a", "b"}, rcLF},
        SplitCase{"SecondLfAfterSplitPair", "w:a\\r w:\\n\\n", {"a", ""}, {E, E}, {"a", ""}, rcLF},
        SplitCase{"LoneCrEndsLine", "w:10%\\r20%\\r", {"10%", "20%"}, {E, E}, {"10%", "20%"}, rcLF},
        SplitCase{"TwoLfsGiveEmptyLine",
                  "w:a\\n\\nb\\n",
                  {"a", "", "b"},
                  {E, E, E},
                  {"a", "", "b"},
                  rcLF},
        SplitCase{"NulBytesDropped", "w:\\0a\\0b\\n\\0", {"ab"}, {E}, {"ab"}, rcLF},
        SplitCase{
            "UnfinishedThenCompleted", "w:ab w:cd\\n", {"ab", "abcd"}, {B, E}, {"abcd"}, rcLF},
        SplitCase{"UnfinishedLastLineDeliveredTwice",
                  "w:x\\n w:tail",
                  {"x", "tail", "tail"},
                  {E, B, B},
                  {"x", "tail"},
                  rcLF},
        SplitCase{"UnfinishedGrowsInItsOneEntry",
                  "w:ab w:cd w:ef\\n",
                  {"abcd", "abcdef"},
                  {B, E},
                  {"abcdef"},
                  rcLF,
                  {"ab", "abcd", "abcdef"},
                  {B, B, E}},
        SplitCase{"GrowingLineAfterACompleteOne",
                  "w:a\\nb w:c w:d",
                  {"a", "bcd", "bcd"},
                  {E, B, B},
                  {"a", "bcd"},
                  rcLF,
                  {"a", "b", "bc", "bcd", "bcd"},
                  {E, B, B, B, B}},
        // More than the first buffer's 1024 bytes arrive in one read: one delivery, not four.
        SplitCase{"BurstReadInOnePiece",
                  "c:3000",
                  {std::string(3000, 'x'), std::string(3000, 'x')},
                  {B, B},
                  {std::string(3000, 'x')},
                  rcCRLF}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// How runs end.

TEST_F(DosCommandTest, LongOutputWithoutLineEndsIsCutAndCapturedOnce) {
    // About 1 MiB in 250 reads, and 200,000 bytes in as few reads as the pipe allows.
    struct Case {
        // Helper actions that produce long output made only of x, with no line end.
        std::string actions;
        // The total number of bytes the actions write, for example 250 reads of 4100 give
        // 1,025,000.
        size_t bytes;
    } cases[] = {{"u:250:4100", 250 * 4100}, {"c:200000", 200000}};
    // SCOPED_TRACE tags each failure with the case's actions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actions);
        TDosCommand command;
        command.SetCommandLine(HelperLine(c.actions));
        RunToEnd(command);
        const std::vector<std::string> lines = command.CapturedLinesSnapshot();
        const std::vector<TOutputType> kinds = command.CapturedKinds();
        ASSERT_EQ(lines.size(), kinds.size());
        ASSERT_FALSE(lines.empty());
        size_t captured = 0, complete = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            // No captured piece may be longer than kMaxLinePiece, however many bytes came in one
            // read.
            EXPECT_LE(lines[i].size(), kMaxLinePiece);
            captured += lines[i].size();
            if (kinds[i] == otEntireLine) {
                // A piece counted as an entire line here can only be one that was cut at the
                // length limit, since the output has no line ends.
                EXPECT_EQ(lines[i].size(), kMaxLinePiece);
                complete += lines[i].size();
            }
        }
        // Every byte is in a piece that was cut off, or in the unfinished rest at the end.
        const size_t rest = c.bytes % kMaxLinePiece;
        // All bytes but the remainder must sit in full-length cut pieces, so the count of cut
        // bytes is the total minus bytes % kMaxLinePiece.
        EXPECT_EQ(complete, c.bytes - rest);
        // The last entry is the unfinished remainder, which still grows. It is neither cut nor
        // empty unless the total divides evenly.
        EXPECT_EQ(lines.back().size(), rest);
        EXPECT_EQ(lines.back().find_first_not_of('x'), std::string::npos);
        EXPECT_EQ(kinds.back(), otBeginningOfLine);
        // Each piece at most twice (its growing entry, then its cut), never once per read.
        EXPECT_LE(captured, 2 * c.bytes + kMaxLinePiece);
    }
}

// The exit value keeps the child's status as a signed byte widened to 32 bits. x:-2 exits with
// 254, which reads back as -2, or 0xFFFFFFFE. x:255 reads back as -1, or 0xFFFFFFFF. A child ended
// by signal 15 reports 128 + 15 = 143.
TEST_F(DosCommandTest, ExitCodesOfChildrenThatEndByThemselves) {
    struct Case {
        std::string actions;
        uint32_t exitValue;
    } cases[] = {
        {"x:0", 0},         {"x:3", 3}, {"x:-2", 0xFFFFFFFEu}, {"x:255", 0xFFFFFFFFu},
        {"k:15", 128 + 15},  // killed by someone else than the runner
    };
    // A fresh command and Recorder per case, so the terminate count of one case cannot leak into
    // the next.
    for (const Case& c : cases) {
        TDosCommand command;
        Recorder rec;
        rec.Attach(command);
        command.SetCommandLine(HelperLine(c.actions));
        RunToEnd(command);
        EXPECT_EQ(command.RunStatus(), 8) << c.actions;
        EXPECT_EQ(command.ExitValue(), c.exitValue) << c.actions;
        EXPECT_EQ(rec.Terminated(), 1) << c.actions;
        EXPECT_EQ(rec.terminatedCode, c.exitValue) << c.actions;
        EXPECT_TRUE(rec.terminatedOnWorker);
    }
}

// "a" without a line end is captured twice: once as the read's unfinished line, and again when the
// run ends.
TEST_F(DosCommandTest, LetterWithoutLineEndAndExitCode3) {
    TDosCommand command;
    command.SetCommandLine(HelperLine("w:a x:3"));
    RunToEnd(command);
    EXPECT_EQ(command.CapturedLinesSnapshot(), (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(command.ExitValue(), 3u);
    EXPECT_EQ(command.RunStatus(), 8);
    // Casting back to int32_t gives the signed code, here 3.
    EXPECT_EQ(static_cast<int32_t>(command.ExitValue()), 3);
}

// The helper's "e" action reports one line about its process group, nice value, open descriptors
// and stdin. The cases expect priority class 32 to keep the test's own nice value and class 64 to
// give nice 19.
TEST_F(DosCommandTest, ChildGetsItsOwnGroupQuietStdinNoOtherDescriptorsAndNice) {
    // getpriority can return -1 as a valid value, so errno is cleared first.
    errno = 0;
    const int ownNice = getpriority(PRIO_PROCESS, 0);
    struct Case {
        int32_t priorityClass;
        int nice;
    } cases[] = {{32, ownNice}, {64, 19}};
    // A stray descriptor without close-on-exec must not reach the child.
    const int stray = open("/dev/null", O_RDONLY);
    // The stray descriptor stays open across both runs. The expected "fds=0,1,2" shows the child
    // only got stdin, stdout and stderr.
    ASSERT_GE(stray, 0);
    for (const Case& c : cases) {
        TDosCommand command;
        command.SetPriorityClass(c.priorityClass);
        command.SetCommandLine(HelperLine("e"));
        RunToEnd(command);
        EXPECT_EQ(command.CapturedLinesSnapshot(),
                  (std::vector<std::string>{"pgid=1 nice=" + std::to_string(c.nice) +
                                            " fds=0,1,2 stdin=quiet"}));
    }
    close(stray);
}

// A first run leaves known results, so the test can show that an empty line changes none of them.
TEST_F(DosCommandTest, EmptyCommandLineDoesNothing) {
    TDosCommand command;
    command.SetCommandLine(HelperLine("w:one\\n x:3"));
    RunToEnd(command);
    ASSERT_EQ(command.RunStatus(), 8);
    ASSERT_TRUE(Eventually([] { return TDosThread::LiveCount() == 0; }));

    // Execute with an empty line starts no worker: LiveCount stays zero and IsRunning is false at
    // once, without waiting.
    command.SetCommandLine("");
    command.Execute();
    EXPECT_FALSE(command.IsRunning());
    EXPECT_EQ(TDosThread::LiveCount(), 0);
    // The lines, status 8 and exit value 3 of the earlier run are all kept.
    EXPECT_EQ(command.CapturedLinesSnapshot(), (std::vector<std::string>{"one"}));
    EXPECT_EQ(command.RunStatus(), 8);
    EXPECT_EQ(command.ExitValue(), 3u);
}

// Each bad line must end with status 5, its errno as the exit value, no captured output, and one
// terminate event. The cases cover a missing path, a name not on the search path, a plain text
// file with mode 0644, and a line of blanks, which gives ENOENT as well.
TEST_F(DosCommandTest, ProgramThatCannotStart) {
    const std::string notExecutable = testing::TempDir() + "quintaro-not-executable";
    { std::ofstream(notExecutable) << "plain text\n"; }
    // Mode 0644 has no execute bit, so the start fails with EACCES.
    chmod(notExecutable.c_str(), 0644);
    struct Case {
        std::string line;
        uint32_t error;
    } cases[] = {
        {"/nonexistent/quintaro-tool -i \"in put.avi\"", ENOENT},
        {"quintaro-no-such-tool arg", ENOENT},
        {"\"" + notExecutable + "\" arg", EACCES},
        {"  ", ENOENT},
    };
    std::vector<std::string> messages;
    bool onMainThread = true;
    // The handler is static and runs for every command, so it collects messages from all cases.
    // TearDown clears it.
    TDosCommand::SetErrorHandler([&](const std::string& message) {
        // Checks that the error message is handed to the application's main thread and not
        // reported from the worker.
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        messages.push_back(message);
    });
    for (const Case& c : cases) {
        TDosCommand command;
        Recorder rec;
        rec.Attach(command);
        command.SetCommandLine(c.line);
        RunToEnd(command);
        EXPECT_EQ(command.RunStatus(), 5) << c.line;
        EXPECT_EQ(command.ExitValue(), c.error) << c.line;
        EXPECT_TRUE(command.CapturedLinesSnapshot().empty());
        EXPECT_EQ(rec.Terminated(), 1);
        ASSERT_TRUE(Eventually([&] { return !messages.empty(); })) << c.line;
        // The message is the command line plus " doesn't exist." in every case, including the
        // EACCES one.
        EXPECT_EQ(messages.back(), c.line + " doesn't exist.");
        messages.clear();
    }
    EXPECT_TRUE(onMainThread);
    unlink(notExecutable.c_str());
}

// Checks that a run whose pipe cannot be created ends with status 3 and EMFILE as the exit value.
// It also checks that an error message starting with "Could not create a pipe: " reaches the error
// handler.
TEST_F(DosCommandTest, PipeThatCannotBeCreated) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime needs descriptors of its own for its checks.
    GTEST_SKIP() << "descriptors cannot be exhausted under AddressSanitizer";
#endif
    {
        // A first run, so that nothing of the worker's code path is set up for the first time
        // (sanitizer type checks need descriptors of their own) while descriptors are exhausted.
        TDosCommand warmUp;
        // The warm-up run and its wait for LiveCount zero leave no worker behind that could hold
        // descriptors during the exhaustion.
        warmUp.SetCommandLine(HelperLine("x:0"));
        RunToEnd(warmUp);
        ASSERT_TRUE(Eventually([] { return TDosThread::LiveCount() == 0; }));
    }
    // arrived tells the test that the worker has entered the start hook, and gate keeps it there
    // until descriptors are gone.
    std::binary_semaphore arrived(0);
    std::binary_semaphore gate(0);
    // Runs on the worker before it makes its pipes, which lets the test exhaust descriptors in
    // exactly that window.
    TDosThread::SetStartHook([&] {
        arrived.release();
        gate.acquire();
    });
    std::vector<std::string> messages;
    TDosCommand::SetErrorHandler([&](const std::string& m) { messages.push_back(m); });

    TDosCommand command;
    command.SetCommandLine(HelperLine("x:0"));
    command.Execute();
    // The worker's thread is fully set up (Qt gives it an event dispatcher) before the
    // descriptors run out.
    ASSERT_TRUE(arrived.try_acquire_for(30s));

    // The original limits are saved so they can be put back after the run.
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    // Caps the soft limit at 1024, so the loop below ends after at most that many opens, even
    // where the real limit is huge.
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 1024);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    // Opens /dev/null until open fails, which leaves no free descriptor for the worker's pipe.
    // O_CLOEXEC keeps these descriptors out of any child.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        fillers.push_back(fd);
    }
    // Only now may the worker go on and try to make its pipe.
    gate.release();
    // The result is stored and checked after the clean-up below, so an early return cannot leave
    // descriptors exhausted for the tests that follow.
    const bool ended = WaitFor([&] { return !command.IsRunning(); });
    for (int fd : fillers) {
        close(fd);
    }
    // Puts the original limits back before any assertion.
    setrlimit(RLIMIT_NOFILE, &original);

    ASSERT_TRUE(ended);
    EXPECT_EQ(command.RunStatus(), 3);
    EXPECT_EQ(command.ExitValue(), static_cast<uint32_t>(EMFILE));
    ASSERT_TRUE(Eventually([&] { return !messages.empty(); }));
    // rfind at position 0 returning 0 means the message starts with the prefix. The rest holds the
    // system's error text and ends with a full stop.
    EXPECT_EQ(messages[0].rfind("Could not create a pipe: ", 0), 0u) << messages[0];
    EXPECT_EQ(messages[0].back(), '.');
}

// ---------------------------------------------------------------------------------------------
// Stop, restart and destruction.

TEST_F(DosCommandTest, StopBeforeTheWorkerBegins) {
    // The first run sets status 8 and exit value 3, which the stopped run must leave unchanged.
    TDosCommand command;
    command.SetCommandLine(HelperLine("w:old\\n x:3"));
    RunToEnd(command);
    ASSERT_EQ(command.RunStatus(), 8);

    // The pid in the file name keeps parallel test processes apart. The helper's f: action writes
    // this file if the child ever runs.
    const std::string marker = testing::TempDir() + "quintaro-started-" + std::to_string(getpid());
    unlink(marker.c_str());
    std::binary_semaphore gate(0);
    // Holds the worker before it can start the child, so Stop arrives while nothing has been
    // started.
    TDosThread::SetStartHook([&] { gate.acquire(); });
    Recorder rec;
    rec.Attach(command);
    command.SetCommandLine(HelperLine("f:" + marker));
    command.Execute();
    // Stop comes between Execute and the worker's start, while the worker waits at the gate.
    command.Stop();
    // IsRunning turns false at once, without waiting for the worker.
    EXPECT_FALSE(command.IsRunning());
    gate.release();
    ASSERT_TRUE(Eventually([] { return TDosThread::LiveCount() == 0; }));

    // The marker's absence shows the released worker never started the child.
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the child was started";
    // A run stopped before it began sends no terminate event.
    EXPECT_EQ(rec.Terminated(), 0);
    EXPECT_EQ(command.RunStatus(), 8);
    EXPECT_EQ(command.ExitValue(), 3u);
    // Execute had already emptied the captured lines, so the earlier "old" line is gone too.
    EXPECT_TRUE(command.CapturedLinesSnapshot().empty());
}

// The helper starts a grandchild, prints both pids and sleeps long, so only Stop can end the run
// in time.
TEST_F(DosCommandTest, StopWhileRunningKillsTheWholeGroup) {
    TDosCommand command;
    Recorder rec;
    rec.Attach(command);
    command.SetCommandLine(HelperLine("g p s:60000"));
    command.Execute();
    // Waits for both pid lines, the grandchild's and the child's.
    ASSERT_TRUE(Eventually([&] { return command.CapturedLinesSnapshot().size() == 2; }));
    const pid_t grandchild = NumberAfter(command.CapturedLinesSnapshot(), "grandchild ");
    const pid_t child = NumberAfter(command.CapturedLinesSnapshot(), "pid ");
    ASSERT_GT(grandchild, 0);
    ASSERT_GT(child, 0);
    // Confirms the run is still going, so the Stop below really cuts a live run.
    ASSERT_TRUE(command.IsRunning());

    // Stop returns with IsRunning false and ExitValue unchanged. The status 9 and the terminate
    // code 259 arrive later from the worker.
    command.Stop();
    EXPECT_FALSE(command.IsRunning());
    EXPECT_EQ(command.ExitValue(), 0u);
    EXPECT_TRUE(Eventually([&] { return ProcessGone(child) && ProcessGone(grandchild); }));
    EXPECT_TRUE(Eventually([&] { return rec.Terminated() == 1; }));
    // The code the terminate event carries for a stopped run.
    EXPECT_EQ(rec.terminatedCode, 259u);
    EXPECT_EQ(command.RunStatus(), 9);
    EXPECT_EQ(command.ExitValue(), 0u);
    EXPECT_FALSE(command.IsRunning());
}

// ChildGone is a shared flag that turns true only when the child and its grandchild are both gone.
// The test covers a stopped run and a run whose child exits while its grandchild still runs. In
// both cases the grandchild is gone in the end.
TEST_F(DosCommandTest, ChildGoneOnlyWhenNothingOfTheGroupIsLeft) {
    // Stopped, and ended by itself with a helper of its own still running.
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "ended by itself");
        TDosCommand command;
        // A command that never ran has no flag.
        EXPECT_EQ(command.ChildGone(), nullptr);
        command.SetCommandLine(HelperLine(stop ? "g p s:60000" : "g p w:ready x:0"));
        command.Execute();
        // The shared_ptr keeps the flag readable even after the run that set it has finished.
        const std::shared_ptr<const std::atomic<bool>> gone = command.ChildGone();
        ASSERT_NE(gone, nullptr);
        ASSERT_TRUE(Eventually([&] { return command.CapturedLinesSnapshot().size() >= 2; }));
        const pid_t grandchild = NumberAfter(command.CapturedLinesSnapshot(), "grandchild ");
        const pid_t child = NumberAfter(command.CapturedLinesSnapshot(), "pid ");
        ASSERT_GT(grandchild, 0);
        ASSERT_GT(child, 0);
        if (stop) {
            // Still false while the group lives.
            EXPECT_FALSE(gone->load());
            command.Stop();
            ASSERT_TRUE(Eventually([&] { return gone->load(); }));
        } else {
            ASSERT_TRUE(Eventually([&] { return !command.IsRunning(); }));
            // By the time the run counts as ended, the remaining group member has been ended too.
            EXPECT_TRUE(gone->load());
        }
        EXPECT_TRUE(ProcessGone(child));
        EXPECT_TRUE(ProcessGone(grandchild));
    }
}

// A second Execute during a long run cuts the first worker loose and ends its child. It starts the
// new run on the same watchdog timer, so only the new run's lines, exit value and single terminate
// event are seen.
TEST_F(DosCommandTest, ExecuteWhileRunningDetachesTheOldWorkerAndReusesTheWatchdog) {
    TDosCommand command;
    Recorder rec;
    rec.Attach(command);
    command.SetCommandLine(HelperLine("p s:60000"));
    command.Execute();
    ASSERT_TRUE(Eventually([&] { return !command.CapturedLinesSnapshot().empty(); }));
    const pid_t first = NumberAfter(command.CapturedLinesSnapshot(), "pid ");
    // The watchdog exists once a run has started, and its address is kept to compare after the
    // restart.
    TProcessTimer* watchdog = command.Watchdog();
    ASSERT_NE(watchdog, nullptr);

    command.SetCommandLine(HelperLine("w:second\\n x:4"));
    command.Execute();
    // Right after the second Execute the command counts as running again, with the new run.
    EXPECT_TRUE(command.IsRunning());
    ASSERT_TRUE(Eventually([&] { return !command.IsRunning(); }));
    EXPECT_TRUE(Eventually([&] { return ProcessGone(first); }));
    EXPECT_EQ(command.CapturedLinesSnapshot(), (std::vector<std::string>{"second"}));
    EXPECT_EQ(command.RunStatus(), 8);
    EXPECT_EQ(command.ExitValue(), 4u);
    EXPECT_EQ(command.Watchdog(), watchdog);
    // Exactly one timer is a child of the command, so the restart added none.
    EXPECT_EQ(command.findChildren<TProcessTimer*>().size(), 1);
    // The old worker was cut off: only the new run ended on this command.
    ASSERT_TRUE(Eventually([] { return TDosThread::LiveCount() == 0; }));
    // The detached first worker reports nothing: one terminate event, with the second run's code
    // 4.
    EXPECT_EQ(rec.Terminated(), 1);
    EXPECT_EQ(rec.terminatedCode, 4u);
}

// The helper floods lines until it is killed. Deleting the command, with or without a Stop first,
// must end the child and free the worker, and stop deliveries at once.
TEST_F(DosCommandTest, DestroyedWhileItsWorkerStillDelivers) {
    struct Case {
        const char* name;
        bool stopFirst;
    } cases[] = {{"after Stop", true}, {"without Stop", false}};
    for (const Case& c : cases) {
        auto* command = new TDosCommand;
        int delivered = 0;
        // Counts each delivery. Once the command is deleted this count must not grow.
        command->SetOnNewLine([&](TDosCommand*, std::string, TOutputType) { ++delivered; });
        command->SetCommandLine(HelperLine("p y"));
        command->Execute();
        // Waits for more than 200 lines, so that the worker is in the middle of delivering when
        // the command goes away.
        ASSERT_TRUE(Eventually([&] { return delivered > 200; })) << c.name;
        const pid_t child = NumberAfter(command->CapturedLinesSnapshot(), "pid ");
        if (c.stopFirst) {
            command->Stop();
        }
        delete command;
        // The count at the moment of deletion. Any later delivery would make it differ below.
        const int seen = delivered;
        EXPECT_TRUE(Eventually([&] { return ProcessGone(child); })) << c.name;
        EXPECT_TRUE(Eventually([] { return TDosThread::LiveCount() == 0; })) << c.name;
        EXPECT_EQ(delivered, seen) << c.name;
    }
}

// Here the test thread polls only through WaitFor and handles no events. The worker is stuck
// handing its first lines to the command's thread, and deleting the command must release it so
// that it kills the child.
TEST_F(DosCommandTest, DestroyedWhileItsWorkerWaitsOnAThreadThatDoesNotPump) {
    // The helper writes its pid into this file, because no line can reach the test while events
    // are not handled.
    const std::string pidFile = testing::TempDir() + "quintaro-flood-" + std::to_string(getpid());
    unlink(pidFile.c_str());
    auto* command = new TDosCommand;
    command->SetCommandLine(HelperLine("f:" + pidFile + " y"));
    command->Execute();
    // No events are handled here, so the worker is stuck handing over its first lines.
    pid_t child = -1;
    // The read fails until the helper has written its pid, so the loop keeps polling until then.
    ASSERT_TRUE(WaitFor([&] {
        std::ifstream in(pidFile);
        return static_cast<bool>(in >> child);
    }));
    // Deleting the command must be enough to release the blocked worker.
    delete command;
    // Released by the destruction, the worker kills the child while this thread still sleeps.
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(child); }));
    unlink(pidFile.c_str());
}

// Stop is called from inside the line handler, on the third line. It must end the run there, with
// status 9 and the child gone.
TEST_F(DosCommandTest, StopCalledFromTheLineHandler) {
    TDosCommand command;
    int seen = 0;
    command.SetOnNewLine([&](TDosCommand* sender, std::string, TOutputType) {
        if (++seen == 3) {
            // Stop runs here while the command is in the middle of delivering a line.
            sender->Stop();
        }
    });
    command.SetCommandLine(HelperLine("p y"));
    command.Execute();
    ASSERT_TRUE(Eventually([&] { return !command.IsRunning(); }));
    const pid_t child = NumberAfter(command.CapturedLinesSnapshot(), "pid ");
    EXPECT_TRUE(Eventually([&] { return ProcessGone(child) && command.RunStatus() == 9; }));
    ASSERT_TRUE(Eventually([] { return TDosThread::LiveCount() == 0; }));
    // The rest of the read that held the third line was dropped (the child writes whole lines).
    EXPECT_EQ(seen, 3);
    // Three lines were captured, the same three the handler saw.
    EXPECT_EQ(command.CapturedLinesSnapshot().size(), 3u);
}

// After a run ends and its worker is freed, the same command can run again. The second run's lines
// and exit value replace the first run's.
TEST_F(DosCommandTest, FinishedCommandCanRunAgain) {
    TDosCommand command;
    command.SetCommandLine(HelperLine("w:1\\n x:1"));
    RunToEnd(command);
    ASSERT_TRUE(Eventually([] { return TDosThread::LiveCount() == 0; }));
    command.Stop();  // the worker has freed itself: nothing to reach
    command.SetCommandLine(HelperLine("w:2\\n x:2"));
    RunToEnd(command);
    EXPECT_EQ(command.CapturedLinesSnapshot(), (std::vector<std::string>{"2"}));
    EXPECT_EQ(command.ExitValue(), 2u);
}

// Killing a program that runs a child through its own command must still end that child. The
// program here is the driver, and the child is its helper.
TEST_F(DosCommandTest, ChildDoesNotOutliveTheProgram) {
    // The program under test runs a child through its own command; it is started through one too
    // (QProcess would start it in a way that ThreadSanitizer loses track of).
    TDosCommand program;
    // The driver gets the helper's path as its argument, and ORPHAN_DRIVER comes from a build
    // macro.
    program.SetCommandLine("\"" ORPHAN_DRIVER "\" \"" + kHelper + "\"");
    program.Execute();
    ASSERT_TRUE(
        Eventually([&] { return NumberAfter(program.CapturedLinesSnapshot(), "pid ") > 0; }));
    // The driver prints its own pid and its child's pid.
    const pid_t driver = NumberAfter(program.CapturedLinesSnapshot(), "driver ");
    const pid_t child = NumberAfter(program.CapturedLinesSnapshot(), "pid ");
    ASSERT_GT(driver, 0);
    ASSERT_FALSE(ProcessGone(child));
    // SIGKILL gives the driver no chance to clean up, so ending the child is left to the runner
    // inside the driver.
    kill(driver, SIGKILL);
    ASSERT_TRUE(Eventually([&] { return !program.IsRunning(); }));
    EXPECT_EQ(program.RunStatus(), 8);
    // A signal death reports 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(program.ExitValue(), 128u + SIGKILL);
    EXPECT_TRUE(Eventually([&] { return ProcessGone(child); }));
}

// ---------------------------------------------------------------------------------------------
// Time limits.

TEST_F(DosCommandTest, TimeLimitsEndTheRunAfterNPlusOneTicks) {
    // Each case sets the two limits and a helper that sleeps. A limit of 1 must end the run with
    // status 10 once its counter has reached 2. A limit of 0 or below means no limit, so the short
    // sleep ends by itself with status 8.
    struct Case {
        const char* name;
        int32_t afterBeginning;
        int32_t afterLastOutput;
        std::string actions;
        // The status expected when the run is over.
        int runStatus;
    } cases[] = {
        {"after beginning", 1, 0, "p s:60000", 10},
        {"after last output", 0, 1, "p s:60000", 10},
        {"zero means none", 0, -1, "p s:3000", 8},
        {"negative means none", -1, 0, "p s:3000", 8},
    };
    // All at once, so that the test lasts as long as its slowest case.
    std::vector<std::unique_ptr<TDosCommand>> commands;
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (const Case& c : cases) {
        commands.push_back(std::make_unique<TDosCommand>());
        recorders.push_back(std::make_unique<Recorder>());
        recorders.back()->Attach(*commands.back());
        // The limits must be set before Execute, because the run uses them from its start.
        commands.back()->SetMaxTimeAfterBeginning(c.afterBeginning);
        commands.back()->SetMaxTimeAfterLastOutput(c.afterLastOutput);
        commands.back()->SetCommandLine(HelperLine(c.actions));
        commands.back()->Execute();
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        const Case& c = cases[i];
        TDosCommand& command = *commands[i];
        ASSERT_TRUE(Eventually([&] { return !command.IsRunning(); })) << c.name;
        EXPECT_EQ(command.RunStatus(), c.runStatus) << c.name;
        EXPECT_EQ(command.ExitValue(), 0u) << c.name;
        // Only the cases ended by a limit check the counters, the terminate code 259, and that the
        // sleeping child is gone.
        if (c.runStatus == 10) {
            // Reads the counter of the limit that was set. The other counter is not checked.
            const int32_t counted = c.afterBeginning > 0 ? command.Watchdog()->SecondsSinceStart()
                                                         : command.Watchdog()->SecondsSinceOutput();
            // A limit of N ends the run after N + 1 ticks, so a limit of 1 stops at 2.
            EXPECT_EQ(counted, 2) << c.name;
            EXPECT_EQ(recorders[i]->terminatedCode, 259u) << c.name;
            const pid_t child = NumberAfter(command.CapturedLinesSnapshot(), "pid ");
            EXPECT_TRUE(Eventually([&] { return ProcessGone(child); })) << c.name;
        } else {
            // It ticked, and a limit of 0 would have ended the run at the first tick.
            EXPECT_GE(command.Watchdog()->SecondsSinceStart(), 1) << c.name;
        }
        // Disarmed by the worker's clean-up, through the command's event queue.
        EXPECT_TRUE(Eventually([&] { return !command.Watchdog()->isActive(); })) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Input.

TEST_F(DosCommandTest, QueuedInputReachesTheChildAndIsEchoed) {
    // Input queued before Execute is dropped. Input added with AddInput reaches the child's stdin,
    // and with InputToOutput on it is also captured as a line of its own.
    TDosCommand command;
    Recorder rec;
    rec.Attach(command);
    // Execute empties the queue: this entry never reaches the child.
    command.InputQueue().push_back("left over from before");
    // With this on, text sent to the child is captured as output as well.
    command.SetInputToOutput(true);
    command.SetCommandLine(HelperLine("r"));
    command.Execute();
    // Added after Execute, so it is the only input the child reads.
    command.AddInput("hello\n");
    ASSERT_TRUE(Eventually([&] { return !command.IsRunning(); }));
    // The echo keeps its "\n", and the helper's answer comes back without a line end in the
    // captured text. Both arrive as entire lines.
    EXPECT_EQ(command.CapturedLinesSnapshot(), (std::vector<std::string>{"hello\n", "got hello"}));
    EXPECT_EQ(rec.kinds, (std::vector<TOutputType>{otEntireLine, otEntireLine}));
}

}  // namespace
