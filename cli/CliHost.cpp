/*
 * Runs the batch without a window by answering the BatchHost callbacks: row statuses sit in a
 * vector beside the source paths, and log lines and progress go to a CliReport. Each log line is
 * held in pendingLine_ until the next line or a flush, so LogAppend can still extend it. Between
 * JobStarted and JobEnded the host keeps the job's log, its stage progress, and the ".part" path
 * and final name taken from merge command lines, and JobEnded turns these into one JobRecord.
 * Finish is meant to come last: it flushes the held line and, after a stop, deletes the unfinished
 * ".part".
 */
#include "cli/CliHost.h"

#include <unistd.h>

#include <ctime>

#include "app/LogText.h"
#include "pipeline/Paths.h"

namespace {

const std::string kPart = ".part";

// The ".part" file a merge command line writes: its quoted path that ends in ".part".
std::string PartPathIn(const std::string& commandLine) {
    // Searching for ".part" followed by a quote means only a quoted path ending in ".part" counts;
    // rfind then finds its opening quote. Trace: in x "a.part" the quote is at 2 and ".part" at 4,
    // so the substring starts at 3 with length 4+5-2-1=6, giving a.part.
    const size_t end = commandLine.find(kPart + "\"");
    if (end == std::string::npos) {
        return {};
    }
    const size_t begin = commandLine.rfind('"', end);
    return begin == std::string::npos
               ? std::string()
               : commandLine.substr(begin + 1, end + kPart.size() - begin - 1);
}

bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

}  // namespace

CliHost::CliHost(std::vector<std::string> sources, EncodeSettings settings, std::string appDir,
                 CliReport& report, const volatile std::sig_atomic_t& stopSignal)
    : sources_(std::move(sources)),
      statuses_(sources_.size(), JobStatus::Ready),
      settings_(std::move(settings)),
      appDir_(std::move(appDir)),
      report_(report),
      stopSignal_(stopSignal) {}

bool CliHost::StopRequested() const {
    return stopSignal_ != 0;
}

int CliHost::QueueRowCount() const {
    return static_cast<int>(statuses_.size()) + 2;  // the header row and the empty last row
}

std::string CliHost::RowStatus(int row) const {
    // Rows are 1-based: row 0, the header, and rows past the queue have no status.
    return row >= 1 && row <= static_cast<int>(statuses_.size())
               ? statuses_[static_cast<size_t>(row - 1)]
               : std::string();
}

void CliHost::SetRowStatus(int row, const std::string& status) {
    if (row >= 1 && row <= static_cast<int>(statuses_.size())) {
        statuses_[static_cast<size_t>(row - 1)] = status;
        // JobStarted reports whatever source was last marked Encoding here.
        if (status == JobStatus::Encoding) {
            jobSource_ = sources_[static_cast<size_t>(row - 1)];
        }
    }
}

void CliHost::FlushLogLine() {
    if (pendingLine_) {
        report_.LogLine(*pendingLine_);
        pendingLine_.reset();
    }
}

void CliHost::LogLine(const std::string& text) {
    FlushLogLine();
    // The time stamp is taken when the line starts, not when it is flushed.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    pendingLine_ = "[" + FormatLogTime(local) + "] " + text;
    // Once a job has started, its lines also go to jobLog_, which JobEnded reads for a failure
    // reason.
    if (job_ > 0) {
        jobLog_.push_back(text);
        // The run names the output anew when its name was taken while the job ran.
        const std::string writing = "; writing ";
        const size_t at = text.rfind(writing);
        // The text must end in " instead." with at least one character between it and "; writing
        // "; that name joins the folder of the ".part". For "...; writing b 2.mp4 instead."
        // output_ becomes that folder plus "/b 2.mp4".
        if (!part_.empty() && at != std::string::npos && text.size() > at + writing.size() + 9 &&
            text.compare(text.size() - 9, 9, " instead.") == 0) {
            output_ = FolderOf(part_) + "/" +
                      text.substr(at + writing.size(), text.size() - 9 - at - writing.size());
        }
    }
}

void CliHost::LogAppend(const std::string& text) {
    if (!pendingLine_) {
        pendingLine_ = text;  // as the window does when there is no line to extend
    } else {
        *pendingLine_ += " " + text;
    }
    // The appended text also extends the job's last entry, so a failure reason includes it.
    if (job_ > 0 && !jobLog_.empty()) {
        jobLog_.back() += " " + text;
    }
}

void CliHost::JobStarted(int number, const std::vector<Stage>& stages) {
    job_ = number;
    progress_ = JobProgress(stages);
    stage_.reset();
    stagePercent_ = -1;
    sourceSeconds_.reset();
    jobStart_ = Clock::now();
    part_.clear();
    output_.clear();
    // The run's "Encoding: ..." line came just before; it belongs to the job.
    jobLog_.clear();
    // Rows still Ready are the jobs waiting; job 2 with three Ready rows reports a total of 5.
    int waiting = 0;
    for (const std::string& status : statuses_) {
        waiting += status == JobStatus::Ready;
    }
    report_.JobStarted(number, number + waiting, jobSource_);
    FlushLogLine();
}

void CliHost::StageStarted(Stage stage) {
    stage_ = stage;
    stagePercent_ = 0;
    progress_.StageStarted(stage);
    ShowProgress();
}

void CliHost::SourceMeasured(double seconds) {
    sourceSeconds_ = seconds;
}

void CliHost::SetProgressText(const std::string& text) {
    if (!stage_) {
        return;
    }
    // A negative percent means the text held none; the last percent stays, but progress is still
    // shown so the elapsed time and time left refresh.
    const int percent = StagePercent(*stage_, text, sourceSeconds_.value_or(0));
    if (percent >= 0) {
        stagePercent_ = percent;
        progress_.StageProgress(percent);
    }
    ShowProgress();
}

void CliHost::ShowProgress() {
    if (!stage_) {
        return;
    }
    QueueState state;
    // Time left comes from the elapsed seconds, the job's fraction, the source length, the Ready
    // rows after it and the earlier finished jobs.
    state.jobSeconds = std::chrono::duration<double>(Clock::now() - jobStart_).count();
    state.jobFraction = progress_.Fraction();
    state.jobSourceSeconds = sourceSeconds_;
    for (const std::string& status : statuses_) {
        state.jobsAfter += status == JobStatus::Ready;
    }
    state.finished = finished_;
    report_.Progress(job_, *stage_, stagePercent_, progress_.Percent(), SecondsLeft(state));
}

int CliHost::RunStage(const std::string& commandLine, ToolRunDetails& details) {
    const std::string part = PartPathIn(commandLine);
    if (!part.empty()) {
        part_ = part;
        // The output name is the ".part" path without ".part"; a later "instead" log line can
        // rename it.
        output_ = part.substr(0, part.size() - kPart.size());
    }
    return BatchHost::RunStage(commandLine, details);
}

void CliHost::JobEnded(bool done, uint64_t outputBytes) {
    report_.JobFinishing();
    FlushLogLine();
    const double seconds = std::chrono::duration<double>(Clock::now() - jobStart_).count();
    JobRecord record;
    record.job = job_;
    record.source = jobSource_;
    record.seconds = seconds;
    if (done) {
        progress_.Finish();
        record.status = "done";
        record.output = output_;
        record.bytes = outputBytes;
        part_.clear();  // it has its final name now
        if (sourceSeconds_) {
            // Only jobs whose source length was measured feed later time-left estimates.
            finished_.push_back({seconds, *sourceSeconds_});
        }
        // As the window logs it once the job has ended.
        LogLine(TookText(seconds, outputBytes));
        FlushLogLine();
    } else {
        record.status = StopRequested() ? "stopped" : "error";
        // The reason is what the log said after the failing stage's line; without such a line,
        // that stage's line itself.
        for (const std::string& line : jobLog_) {
            // Lines ">> no space" and ">> left" give the reason "no space left".
            if (StartsWith(line, ">> ")) {
                record.reason += (record.reason.empty() ? "" : " ") + line.substr(3);
            }
        }
        if (record.reason.empty() && !jobLog_.empty()) {
            record.reason = jobLog_.back();
            if (StartsWith(record.reason, "> ")) {
                record.reason.erase(0, 2);
            }
        }
    }
    report_.JobEnded(record);
    // Without a stage, SetProgressText and ShowProgress do nothing until the next StageStarted.
    stage_.reset();
}

void CliHost::RunEnded(const RunSummary& summary) {
    FlushLogLine();
    summary_ = summary;
}

void CliHost::Finish() {
    FlushLogLine();
    // Stop leaves the stopped job's ".part" behind; here nobody would look at it.
    if (StopRequested() && !part_.empty()) {
        unlink(part_.c_str());
    }
}
