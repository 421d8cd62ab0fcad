/*
 * Implements the batch run's host over the main window. Each BatchHost call is handed to the
 * window's own members, its queue progress view or its controls. Most methods forward one to one.
 * The run buttons, the stop flag and the end of a job add a little logic of their own.
 */
#include "app/WindowBatchHost.h"

#include <QCheckBox>
#include <QPushButton>

#include "app/QueueProgressView.h"
#include "app/Tfmain.h"

bool WindowBatchHost::StopRequested() const {
    return window_.StopRequested;
}
void WindowBatchHost::SetProgressText(const std::string& text) {
    window_.SetProgressText(text);
}
int WindowBatchHost::QueueRowCount() const {
    return window_.QueueRowCount();
}
std::string WindowBatchHost::RowStatus(int row) const {
    return window_.RowStatus(row);
}
void WindowBatchHost::SetRowStatus(int row, const std::string& status) {
    window_.SetRowStatus(row, status);
}
std::vector<std::string> WindowBatchHost::QueuedPathList() const {
    return window_.QueuedPaths;
}
void WindowBatchHost::LogLine(const std::string& text) {
    window_.LogLine(text);
}
void WindowBatchHost::LogAppend(const std::string& text) {
    window_.LogAppend(text);
}
EncodeSettings WindowBatchHost::CurrentSettings() const {
    return window_.CurrentSettings();
}
std::string WindowBatchHost::AppDir() const {
    return window_.AppDir;
}
// Start and Stop are always set opposite, so only one of them can be pressed, and RunActive
// receives the same state.
void WindowBatchHost::SetRunButtons(bool running) {
    window_.btnStart->setEnabled(!running);
    window_.btnStop->setEnabled(running);
    window_.RunActive(running);
}
// Resets the flag that StopRequested reads, so a stop left from an earlier run does not end the
// next run at once.
void WindowBatchHost::ClearStopRequest() {
    window_.StopRequested = false;
}
void WindowBatchHost::ReportError(const std::string& message) {
    window_.ShowError(message);
}
// Hands out the window's own vector by reference, so the run fills or clears it in place; the
// reference stays valid as long as the window does.
std::vector<std::string>& WindowBatchHost::LastToolOutput() {
    return window_.LastToolOutput;
}
void WindowBatchHost::RunEnded(const RunSummary& summary) {
    window_.RunEnded(summary);
}
void WindowBatchHost::JobStarted(int number, const std::vector<Stage>& stages) {
    window_.QueueView->JobStarted(number, stages);
}
void WindowBatchHost::StageStarted(Stage stage) {
    window_.QueueView->StageStarted(stage);
}
void WindowBatchHost::StagesAdded(const std::vector<Stage>& stages) {
    window_.QueueView->StagesAdded(stages);
}
void WindowBatchHost::SourceMeasured(double seconds) {
    window_.QueueView->SourceMeasured(seconds);
}
// The progress view returns the job's elapsed seconds. Only a finished job logs a line built by
// TookText from those seconds and the output size, so a job that did not finish leaves no such
// line.
void WindowBatchHost::JobEnded(bool done, uint64_t outputBytes) {
    const double seconds = window_.QueueView->JobEnded(done);
    if (done) {
        window_.LogLine(TookText(seconds, outputBytes));
    }
}
// Read from the check box at each call, so a change made during a run is seen at the next call.
bool WindowBatchHost::StopAfterCurrentJob() const {
    return window_.chkStopAfterJob->isChecked();
}
