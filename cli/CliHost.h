#pragma once

// The batch run without a window: a queue in memory, the settings of the command line, the log
// and the progress for CliReport, and a stop that comes from a signal.

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliReport.h"
#include "pipeline/BatchRun.h"

class CliHost : public BatchHost {
  public:
    // stopSignal is set by the signal handler (0 while none came).
    CliHost(std::vector<std::string> sources, EncodeSettings settings, std::string appDir,
            CliReport& report, const volatile std::sig_atomic_t& stopSignal);

    bool StopRequested() const override;
    void SetProgressText(const std::string& text) override;
    int QueueRowCount() const override;
    std::string RowStatus(int row) const override;
    void SetRowStatus(int row, const std::string& status) override;
    std::vector<std::string> QueuedPathList() const override { return sources_; }
    void LogLine(const std::string& text) override;
    void LogAppend(const std::string& text) override;
    EncodeSettings CurrentSettings() const override { return settings_; }
    std::string AppDir() const override { return appDir_; }
    void SetRunButtons(bool) override {}
    // A stop asked for before the run got going still counts.
    void ClearStopRequest() override {}
    void ReportError(const std::string&) override {}  // logged by the run already
    std::vector<std::string>& LastToolOutput() override { return lastToolOutput_; }
    void RunEnded(const RunSummary& summary) override;
    void JobStarted(int number, const std::vector<Stage>& stages) override;
    void StageStarted(Stage stage) override;
    void SourceMeasured(double seconds) override;
    void JobEnded(bool done, uint64_t outputBytes) override;
    int RunStage(const std::string& commandLine, ToolRunDetails& details) override;

    // Ends the log's last line, and removes what a stopped job had begun to write.
    void Finish();
    // The run went through its queue (or part of it): nothing kept it from starting.
    bool RunStarted() const { return summary_.has_value(); }
    const std::optional<RunSummary>& Summary() const { return summary_; }

  private:
    using Clock = std::chrono::steady_clock;
    void FlushLogLine();
    void ShowProgress();
    std::string RowSource(int row) const;

    std::vector<std::string> sources_;
    std::vector<std::string> statuses_;
    EncodeSettings settings_;
    std::string appDir_;
    CliReport& report_;
    const volatile std::sig_atomic_t& stopSignal_;
    std::vector<std::string> lastToolOutput_;
    std::optional<std::string> pendingLine_;  // the log's last line, which may still grow
    std::optional<RunSummary> summary_;

    // The running job.
    int job_ = 0;
    std::string jobSource_;
    JobProgress progress_;
    std::optional<Stage> stage_;
    int stagePercent_ = -1;
    std::optional<double> sourceSeconds_;
    Clock::time_point jobStart_;
    std::string part_;    // the ".part" its last merge writes
    std::string output_;  // the name the ".part" gets
    std::vector<std::string> jobLog_;
    std::vector<FinishedJob> finished_;
};
