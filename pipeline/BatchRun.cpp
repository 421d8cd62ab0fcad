#include "pipeline/BatchRun.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include "pipeline/AnalysisOutput.h"
#include "pipeline/FailureReason.h"
#include "pipeline/JobPlan.h"
#include "pipeline/OutputNaming.h"
#include "pipeline/SideFiles.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The queue's entries as the run counts them, from 0. The grid's header row above them and its
// empty last row below them are known here only.
class QueueEntries {
  public:
    explicit QueueEntries(BatchHost& host) : host_(host) {}

    int Count() const { return std::max(0, host_.QueueRowCount() - 2); }
    std::string Status(int entry) const { return host_.RowStatus(entry + 1); }
    void SetStatus(int entry, const std::string& status) { host_.SetRowStatus(entry + 1, status); }

    // The first entry with that status, or -1.
    int First(const std::string& status) const {
        for (int entry = 0; entry < Count(); ++entry) {
            if (Status(entry) == status) {
                return entry;
            }
        }
        return -1;
    }
    void SetEvery(const std::string& from, const std::string& to) {
        for (int entry = 0; entry < Count(); ++entry) {
            if (Status(entry) == from) {
                SetStatus(entry, to);
            }
        }
    }

  private:
    BatchHost& host_;
};

enum class Outcome { Succeeded, NextJob, EndRun };

struct JobResult {
    JobResult(Outcome how, uint64_t bytes = 0) : outcome(how), outputBytes(bytes) {}
    Outcome outcome;
    uint64_t outputBytes;  // the finished job's output
};

class BatchRun {
  public:
    BatchRun(BatchHost& host, std::string workFolder)
        : host_(host), queue_(host), workFolder_(std::move(workFolder)) {}

    RunSummary Run() {
        while (true) {
            const int entry = queue_.First(JobStatus::Ready);
            if (entry < 0) {
                summary_.queueFinished = true;
                return summary_;
            }
            const JobResult result = RunJob(entry);
            host_.JobEnded(result.outcome == Outcome::Succeeded, result.outputBytes);
            if (result.outcome == Outcome::EndRun) {
                return summary_;
            }
            // With nothing left to encode the queue has simply finished.
            if (host_.StopAfterCurrentJob() && queue_.First(JobStatus::Ready) >= 0) {
                host_.LogLine("> Stopped after the current job.");
                return summary_;
            }
        }
    }

  private:
    // Outcomes go to whatever entries are "encoding" now: the user may have moved or reset the
    // entry.
    void SetEncodingEntries(const std::string& status) {
        queue_.SetEvery(JobStatus::Encoding, status);
    }

    Outcome Judge(int result, bool analysisPass, const std::string& commandLine,
                  const ToolRunDetails& details) {
        if (result == 0) {
            host_.LogAppend("done.");
            return Outcome::Succeeded;
        }
        host_.LogAppend("error #" + std::to_string(result));
        const bool corrupt = analysisPass && result == -2 && !details.stopped;
        if (corrupt) {
            host_.LogLine(">> Errors in source. File is corrupt.");
        }
        const std::string why = FailureReason(commandLine, result, details, host_.LastToolOutput(),
                                              {workFolder_, outputFolder_}, corrupt);
        if (!why.empty()) {
            host_.LogLine(">> " + why);
        }
        if (host_.StopRequested()) {
            SetEncodingEntries(JobStatus::Ready);
            return Outcome::EndRun;
        }
        SetEncodingEntries(JobStatus::Error);
        ++summary_.failed;
        return Outcome::NextJob;
    }

    Outcome FailJob(const std::string& why) {
        host_.LogLine(">> " + why);
        SetEncodingEntries(JobStatus::Error);
        ++summary_.failed;
        return Outcome::NextJob;
    }

    void LogLines(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            host_.LogLine(line);
        }
    }

    Outcome RunStage(const PlannedStage& stage, ToolRunDetails& details) {
        host_.LogLine(stage.caption);
        host_.StageStarted(stage.stage);
        const int result = host_.RunStage(stage.commandLine, details);
        if (!stage.judged) {
            host_.LogAppend("done!");
            return Outcome::Succeeded;
        }
        return Judge(result, stage.stage == Stage::AnalysisPass, stage.commandLine, details);
    }

    // Runs the plan's stages in order, completing it from the analysis pass on the way.
    Outcome RunStages(JobPlan& plan) {
        for (size_t next = 0; next < plan.stages.size(); ++next) {
            const PlannedStage& stage = plan.stages[next];
            ToolRunDetails details;
            const Outcome outcome = RunStage(stage, details);
            if (outcome != Outcome::Succeeded) {
                return outcome;
            }
            for (const std::string& file : stage.deletedAfter) {
                host_.DeleteFile(file);
            }
            // `stage` is not used past this: completing the plan adds to its stages.
            if (stage.completesPlan && !CompleteFromAnalysis(plan, details)) {
                return FailJob("No frame rate in the video analysis output.");
            }
        }
        return Outcome::Succeeded;
    }

    // The step between the analysis pass and the stages that depend on what it found; false
    // when it found no frame rate.
    bool CompleteFromAnalysis(JobPlan& plan, const ToolRunDetails& details) {
        const std::vector<std::string>& output = host_.LastToolOutput();
        if (const std::optional<double> seconds = SourceSecondsOf(output)) {
            host_.SourceMeasured(*seconds);
        }
        const std::optional<AnalysisFindings> findings = FindingsOf(output, details.unfinished);
        if (!findings) {
            return false;
        }
        CompletePlan(plan, *findings);
        return true;
    }

    // Why the job cannot write outputPath at all, or nothing.
    std::optional<std::string> Refusal(const std::string& outputPath,
                                       const JobSource& source) const {
        // The tools would read the quote as the end of the path and write elsewhere.
        if (outputPath.find('"') != std::string::npos) {
            return "The output folder holds a double quote, which the tools cannot be given; "
                   "choose another output folder.";
        }
        if (!source.isDvd && files_.SameFile(outputPath, source.path)) {
            return "The output " + FileNameOf(outputPath) +
                   " is the source file itself; choose another output folder or format.";
        }
        return std::nullopt;
    }

    JobResult RunJob(int entry) {
        const std::vector<std::string> queued = host_.QueuedPathList();
        if (entry >= static_cast<int>(queued.size())) {
            return Outcome::EndRun;
        }
        const std::string& path = queued[static_cast<size_t>(entry)];
        const JobSource source{path, IsFolder(path)};
        host_.LogLine((source.isDvd ? "Encoding DVD: " : "Encoding: ") +
                      LastComponentOf(source.path));

        const EncodeSettings settings = host_.CurrentSettings();
        outputFolder_ = WithTrailingDelimiter(settings.OutputFolder);
        const std::string outputPath =
            OutputPath(outputFolder_, source.path, source.isDvd, settings.OutputFormat);
        queue_.SetStatus(entry, JobStatus::Encoding);
        host_.JobStarted(++jobsStarted_, PlannedStages(!source.isDvd && IsOgmSource(source.path),
                                                       settings.OutputFormat == 1, true));
        if (const std::optional<std::string> why = Refusal(outputPath, source)) {
            return FailJob(*why);
        }
        OutputNaming naming(files_, written_, queued, cleanup_.Files(),
                            OutputExtension(settings.OutputFormat));
        std::vector<std::string> notes;
        const std::string claimed = naming.Claim(outputPath, notes);
        LogLines(notes);

        JobPlan plan = PlanJob(settings, source, {host_.AppDir(), workFolder_}, claimed);
        cleanup_.Add(plan.cleanupNames);
        const Outcome outcome = RunStages(plan);
        if (outcome != Outcome::Succeeded) {
            // A job that ended before its merge wrote anything gives its name back.
            if (!naming.TakenPart().empty()) {
                files_.RemoveIfEmpty(naming.TakenPart());
            }
            return outcome;
        }
        return Finish(plan, naming);
    }

    // The last merge has written the part file: it gets its name and the intermediates go.
    JobResult Finish(const JobPlan& plan, OutputNaming& naming) {
        // The output is as old as what it was made from, as a photo library sorts it; a
        // failure here costs only the time.
        sidefiles::KeepSourceTime(plan.source.path, plan.source.isDvd, plan.partPath);
        std::vector<std::string> notes;
        const Published published = naming.Publish(plan.partPath, plan.outputPath, notes);
        LogLines(notes);
        if (!published.path) {
            return FailJob(published.why);
        }
        LogLines(sidefiles::LogLinesFor(workFolder_, !plan.mkvOutput));
        // Earlier failed jobs of the run left their files too; they go now.
        for (const std::string& file : cleanup_.Files()) {
            host_.DeleteFile(file);
        }
        written_.insert(*published.path);
        uint64_t outputBytes = 0;
        struct stat output;
        if (stat(published.path->c_str(), &output) == 0) {
            outputBytes = static_cast<uint64_t>(output.st_size);
        }
        host_.LogLine("> Finished!");
        SetEncodingEntries(JobStatus::Done);
        ++summary_.done;
        return {Outcome::Succeeded, outputBytes};
    }

    BatchHost& host_;
    QueueEntries queue_;
    const std::string workFolder_;
    const FileLook files_;
    std::string outputFolder_;  // the current job's
    CleanupList cleanup_;
    std::set<std::string> written_;
    RunSummary summary_;
    int jobsStarted_ = 0;
};

}  // namespace

void BatchHost::DeleteFile(const std::string& path) {
    unlink(path.c_str());
}

bool OutputFolderWritable(const std::string& outputFolder) {
    // A "temp.dat" of the user's own is left alone: the probe then uses a name of its own.
    const std::string probe = outputFolder + "temp.dat";
    int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    std::string unique = outputFolder + ".quintaro-probe-XXXXXX";
    fd = mkostemp(unique.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    unlink(unique.c_str());
    return true;
}

void RunBatch(BatchHost& host) {
    if (host.QueuedPathList().empty()) {
        host.LogLine("Nothing to do. Queue is empty!");
        return;
    }
    if (!OutputFolderWritable(WithTrailingDelimiter(host.CurrentSettings().OutputFolder))) {
        host.LogLine("Error: Output folder not writable.");
        return;
    }
    host.SetRunButtons(true);
    const std::string workFolder = WorkFolderPath();
    std::string problem = PrepareWorkFolder(workFolder);
    WorkFolderLock lock;
    if (problem.empty()) {
        problem = lock.Take(workFolder);
    }
    RunSummary summary;
    if (!problem.empty()) {
        host.LogLine("Error: " + problem);
        host.ReportError(problem);
    } else {
        host.ClearStopRequest();
        summary = BatchRun(host, workFolder).Run();
    }
    host.RunEnded(summary);
    host.SetRunButtons(false);
}
