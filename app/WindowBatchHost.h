/*
 * Declares the adapter that implements BatchHost over the main window, holding nothing but a
 * reference to it.
 */
#pragma once

#include "pipeline/BatchRun.h"

class Tfmain;

// The batch run sees the window only through this.
class WindowBatchHost : public BatchHost {
  public:
    // Keeps a reference, not a copy: the window must outlive the host, and the host has no state
    // of its own.
    explicit WindowBatchHost(Tfmain& window) : window_(window) {}

    // Polled by the run; it reads the window's StopRequested flag, which ClearStopRequest resets.
    bool StopRequested() const override;
    void SetProgressText(const std::string& text) override;
    int QueueRowCount() const override;
    std::string RowStatus(int row) const override;
    void SetRowStatus(int row, const std::string& status) override;
    std::vector<std::string> QueuedPathList() const override;
    void LogLine(const std::string& text) override;
    void LogAppend(const std::string& text) override;
    EncodeSettings CurrentSettings() const override;
    std::string AppDir() const override;
    void SetRunButtons(bool running) override;
    void ClearStopRequest() override;
    void ReportError(const std::string& message) override;
    // The only member that returns a reference, so the run writes into the window's vector
    // directly.
    std::vector<std::string>& LastToolOutput() override;
    void RunEnded(const RunSummary& summary) override;
    void JobStarted(int number, const std::vector<Stage>& stages) override;
    void StageStarted(Stage stage) override;
    void StagesAdded(const std::vector<Stage>& stages) override;
    void SourceMeasured(double seconds) override;
    void JobEnded(bool done, uint64_t outputBytes) override;
    bool StopAfterCurrentJob() const override;

  private:
    Tfmain& window_;
};
