#pragma once

#include <string>
#include <vector>

#include "pipeline/BatchRun.h"

class Tfmain;

// The run of the queue as the window starts, stops and closes it, and the one host the batch
// run sees: the queue, the log and the progress field of the window's pages, the settings as
// the Settings page and the output folder hold them, and the desktop's sleep inhibitor,
// launcher progress and notification.
//
// Closing the window while a run is in progress only asks the run to stop: the window's close
// sets the stop request and a pending close and keeps the window. Start closes the window again
// when the run has ended and finds the close pending.
class RunController : public BatchHost {
  public:
    explicit RunController(Tfmain& window) : window_(window) {}

    // Runs the queue and returns when the run has ended; does nothing while a run goes on.
    // A failure that escapes the run is rethrown once the window is usable again.
    void Start();
    // The Stop button: the run stops its tool and ends.
    void RequestStop();
    // Whether the window may close now; during a run it asks the run to stop and to close the
    // window when it has ended.
    bool MayClose();

    bool Running() const { return running_; }
    bool ClosePending() const { return closePending_; }
    // Start sets it around the run; a test or a benchmark sets it to stand for a run.
    void SetRunning(bool running) { running_ = running; }
    // The program folder with a trailing "/"; the tools are started from it.
    void SetAppDir(const std::string& folder) { appDir_ = folder; }

    // BatchHost
    bool StopRequested() const override { return stopRequested_; }
    void SetProgressText(const std::string& text) override;
    int QueueRowCount() const override;
    std::string RowStatus(int row) const override;
    void SetRowStatus(int row, const std::string& status) override;
    std::vector<std::string> QueuedPathList() const override;
    void LogLine(const std::string& text) override;
    void LogAppend(const std::string& text) override;
    EncodeSettings CurrentSettings() const override;
    std::string AppDir() const override { return appDir_; }
    void SetRunButtons(bool running) override;
    void ClearStopRequest() override { stopRequested_ = false; }
    void ReportError(const std::string& message) override;
    std::vector<std::string>& LastToolOutput() override { return lastToolOutput_; }
    void RunEnded(const RunSummary& summary) override;
    void JobStarted(int number, const std::vector<Stage>& stages) override;
    void StageStarted(Stage stage) override;
    void SourceMeasured(double seconds) override;
    void JobEnded(bool done, uint64_t outputBytes) override;
    bool StopAfterCurrentJob() const override;

  private:
    Tfmain& window_;
    std::string appDir_;
    std::vector<std::string> lastToolOutput_;
    bool stopRequested_ = false;
    bool running_ = false;
    bool closePending_ = false;
};
