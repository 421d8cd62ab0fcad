// A night's queue through the window: 200 short jobs of stand-in tools, offscreen. Prints the
// window's memory before and after the run (resident set and heap), the window's CPU time per
// job and per poll of a running tool, the tools' own CPU time, and what the run left in memory:
// the log's text and the details the queue keeps of each job. Asserts nothing.
//
// QUINTARO_NIGHT_JOBS sets the number of jobs (200).
#include <malloc.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/Tfmain.h"
#include "tests/batch/BatchFixture.h"

namespace {

// Kilobytes of the process's resident set, as the kernel counts them.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Bytes the heap has handed out and not taken back (small blocks and mapped ones).
double HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The window's run, counting the polls of the running tool: the runner shows the tool's latest
// line once every poll, from the tool's first line on.
class CountingRun : public RunController {
  public:
    using RunController::RunController;
    void SetProgressText(const std::string& text) override {
        ++Polls;
        RunController::SetProgressText(text);
    }
    long Polls = 0;
};

struct Snapshot {
    long residentKb;
    double heap;
};

Snapshot Now() {
    // Blocks freed at the top of the heap go back first, so that the figures are what is in use.
    malloc_trim(0);
    return {ResidentKb(), HeapBytes()};
}

size_t LogBytes(const Tfmain& window) {
    size_t bytes = 0;
    for (const std::string& line : window.tStatus->LogLines()) {
        bytes += line.size();
    }
    return bytes;
}

// ---- The kept details of each job ----
// The text the queue keeps of each job beyond what its row shows: its story and its failure
// reason, as long as they are when read back (however the queue holds them).
size_t KeptDetailsBytes(const Tfmain& window) {
    const QTableWidget& grid = *window.tFiles->lstFiles;
    size_t bytes = 0;
    for (int row = 1; row < grid.rowCount(); ++row) {
        bytes += window.tFiles->JobStoryOf(row).size();
        if (const QTableWidgetItem* status = grid.item(row, 0)) {
            bytes += static_cast<size_t>(status->toolTip().toUtf8().size());
        }
    }
    return bytes;
}

void Queue(Tfmain& window, StandInTools& tools, const char* prefix, int jobs) {
    for (int i = 0; i < jobs; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s %03d.avi", prefix, i + 1);
        window.tFiles->AddQueueEntry(tools.Source(name));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int jobs = qEnvironmentVariableIsSet("QUINTARO_NIGHT_JOBS")
                         ? qEnvironmentVariableIntValue("QUINTARO_NIGHT_JOBS")
                         : 200;

    StandInTools tools;
    // The encoding pass prints its progress for a fifth of a second, as a short clip would.
    tools.Behave("mencoder.exe",
                 "case \"$*\" in *pass=2*) i=0; while [ $i -lt 10 ]; do"
                 " printf 'Pos: %d.0s %df (%d%%) 250.00fps Trem: 0min 1mb\\n' $i $((i * 25))"
                 " $((i * 10)); sleep 0.02; i=$((i + 1)); done;; esac");

    Tfmain window;
    auto run = std::make_unique<CountingRun>(window);
    CountingRun& counting = *run;
    window.Run = std::move(run);
    window.Run->SetAppDir(tools.AppDir());
    window.tFiles->txtOutput->setText(QString::fromStdString(tools.OutputFolder()));
    window.show();
    QApplication::processEvents();
    const Snapshot shown = Now();

    // A few jobs first, so that what the first run sets up once is not counted against the night.
    Queue(window, tools, "warm-up", 5);
    window.tStatus->btnStart->click();
    window.Clearall1Click();
    window.Clear1Click();
    QApplication::processEvents();

    const Snapshot before = Now();
    // A quarter of the night first, then the rest: what the rest added is the night's own
    // growth, free of what the window sets up once (its first paint's pixels, caches).
    const int firstJobs = jobs / 4;
    Queue(window, tools, "night", jobs);
    QApplication::processEvents();
    const Snapshot queued = Now();

    counting.Polls = 0;
    const double selfBefore = CpuSeconds(RUSAGE_SELF);
    const double toolsBefore = CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    window.tStatus->chkStopAfterJob->setChecked(false);
    size_t firstLogBytes = 0, firstDetailBytes = 0;
    Snapshot first = queued;
    // "Stop after current job" checked as the first quarter's last job starts.
    QMetaObject::Connection stopper =
        QObject::connect(window.tStatus->pbJob, &QProgressBar::valueChanged, [&] {
            int done = 0;
            for (int row = 1; row < window.tFiles->QueueRowCount(); ++row) {
                done += window.tFiles->RowStatus(row) == "done" ? 1 : 0;
            }
            if (done == firstJobs - 1) {
                window.tStatus->chkStopAfterJob->setChecked(true);
            }
        });
    window.tStatus->btnStart->click();
    QObject::disconnect(stopper);
    QApplication::processEvents();
    firstLogBytes = LogBytes(window);
    firstDetailBytes = KeptDetailsBytes(window);
    first = Now();
    window.tStatus->chkStopAfterJob->setChecked(false);
    window.tStatus->btnStart->click();
    const double seconds = wall.elapsed() / 1000.0;
    const double windowCpu = CpuSeconds(RUSAGE_SELF) - selfBefore;
    const double toolsCpu = CpuSeconds(RUSAGE_CHILDREN) - toolsBefore;
    QApplication::processEvents();
    const Snapshot after = Now();

    int done = 0;
    for (int row = 1; row < window.tFiles->QueueRowCount(); ++row) {
        done += window.tFiles->RowStatus(row) == "done" ? 1 : 0;
    }
    const size_t logBytes = LogBytes(window);
    const size_t logLines = window.tStatus->LogLines().size();
    const size_t detailBytes = KeptDetailsBytes(window);

    // What the log list holds for each line, from as many lines again, as long as the run's,
    // added after them (so that its containers have grown as far as the run made them).
    const std::string sampleLine(30, 'x');  // with the time stamp, 41 bytes
    const Snapshot beforeSample = Now();
    for (size_t i = 0; i < logLines; ++i) {
        window.tStatus->LogLine(sampleLine);
    }
    QApplication::processEvents();  // as during a run, where the view's updates are served
    const double perLogLine =
        (Now().heap - beforeSample.heap) / static_cast<double>(std::max<size_t>(logLines, 1));
    const double perLogByte = perLogLine / static_cast<double>(sampleLine.size() + 11);

    std::printf("%d jobs of stand-in tools, %d done, in %.1f s\n", jobs, done, seconds);
    std::printf(
        "resident: %ld KiB shown, %ld KiB before the queue, %ld KiB queued, %ld KiB after "
        "the run\n",
        shown.residentKb, before.residentKb, queued.residentKb, after.residentKb);
    std::printf("heap in use: %.0f KiB before the queue, %.0f KiB queued, %.0f KiB after the run\n",
                before.heap / 1024, queued.heap / 1024, after.heap / 1024);
    const double heapGrowth = after.heap - queued.heap;
    const long residentGrowthKb = after.residentKb - queued.residentKb;
    std::printf(
        "the run grew the heap by %.0f KiB (%.0f bytes a job), the resident set by %ld KiB\n",
        heapGrowth / 1024, heapGrowth / jobs, residentGrowthKb);
    std::printf("log: %zu lines, %zu bytes of text (%.0f bytes a job)\n", logLines, logBytes,
                static_cast<double>(logBytes) / jobs);
    std::printf("kept details: %zu bytes (%.0f bytes a job)\n", detailBytes,
                static_cast<double>(detailBytes) / jobs);
    std::printf("heap growth / (log text + kept details): %.2f\n",
                heapGrowth / static_cast<double>(logBytes + detailBytes));
    const double laterGrowth = after.heap - first.heap;
    const double laterText =
        static_cast<double>(logBytes + detailBytes - firstLogBytes - firstDetailBytes);
    std::printf(
        "after the first %d jobs: the heap grew by %.0f KiB for %.0f KiB of log text and kept "
        "details; heap growth / (log text + kept details): %.2f (target: at most 1)\n",
        firstJobs, laterGrowth / 1024, laterText / 1024, laterGrowth / laterText);
    // A rough split: lines added after the run cost a little more than the run's own did.
    std::printf(
        "the log list holds %.0f heap bytes a line of 41 bytes (%.1f per byte of text): "
        "the run's %zu lines at that rate are %.0f KiB, %.0f%% of the run's growth\n",
        perLogLine, perLogByte, logLines, perLogLine * static_cast<double>(logLines) / 1024,
        perLogLine * static_cast<double>(logLines) / heapGrowth * 100);
    std::printf(
        "window CPU: %.2f s, %.1f ms a job; %ld polls, %.3f ms a poll (all of the "
        "window's work over the polls)\n",
        windowCpu, windowCpu * 1000 / jobs, counting.Polls,
        counting.Polls > 0 ? windowCpu * 1000 / counting.Polls : 0.0);
    std::printf("stand-in tools' CPU: %.2f s, %.1f ms a job\n", toolsCpu, toolsCpu * 1000 / jobs);
    return 0;
}
