/*
 * Implements the host side of a batch run for the window. Start runs RunBatch synchronously with
 * running_ set, and each BatchHost callback reads or writes the window's pages or its
 * DesktopSession: the Files page's rows, paths and output folder, the Status page's log, progress
 * view and checkboxes, and the Settings page. Stop and close share stopRequested_, which the run
 * reads through StopRequested. MayClose turns a close during a run into a stop plus closePending_,
 * and Start performs that close once RunBatch has returned or thrown.
 */
#include "app/RunController.h"

#include <QCheckBox>
#include <QPushButton>

#include "app/DesktopSession.h"
#include "app/QueueProgressView.h"
#include "app/Tfmain.h"
#include "app/pages/QueuePage.h"
#include "app/pages/SettingsPage.h"
#include "app/pages/StatusPage.h"

void RunController::Start() {
    if (running_) {
        return;
    }
    // Set before the run so that any further Start reached while RunBatch is still going returns
    // at once, and so that MayClose knows a run is in progress.
    running_ = true;
    try {
        RunBatch(*this);
    } catch (...) {
        // The flags and buttons are reset before the failure is rethrown, so the window is usable
        // when the caller reports the error.
        running_ = false;
        SetRunButtons(false);
        // A close asked for during the run still happens, after the failure is reported.
        if (closePending_) {
            closePending_ = false;
            // The close is queued, so it runs after the rethrown failure has been reported;
            // MayClose then sees running_ false and lets the window close.
            QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
        }
        throw;
    }
    running_ = false;
    if (closePending_) {
        closePending_ = false;
        // Here the close is direct: running_ is already false, so MayClose returns true.
        window_.close();
    }
}

void RunController::RequestStop() {
    stopRequested_ = true;
    // Only the button is disabled; stopRequested_ stays set until the run calls ClearStopRequest.
    window_.tStatus->btnStop->setEnabled(false);
}

bool RunController::MayClose() {
    if (!running_) {
        return true;
    }
    // The run stops its tool, ends, and closes the window again.
    stopRequested_ = true;
    closePending_ = true;
    return false;
}

void RunController::SetProgressText(const std::string& text) {
    // The progress view gets the tool line only during a run; the status page's own line always
    // shows it.
    if (running_) {
        window_.tStatus->QueueView->ToolLine(text);
    }
    window_.tStatus->ShowToolLine(text);
}

int RunController::QueueRowCount() const {
    return window_.tFiles->QueueRowCount();
}

std::string RunController::RowStatus(int row) const {
    return window_.tFiles->RowStatus(row);
}

void RunController::SetRowStatus(int row, const std::string& status) {
    window_.tFiles->SetRowStatus(row, status);
}

std::vector<std::string> RunController::QueuedPathList() const {
    return window_.tFiles->QueuedPaths;
}

void RunController::LogLine(const std::string& text) {
    window_.tStatus->LogLine(text);
}

void RunController::LogAppend(const std::string& text) {
    window_.tStatus->LogAppend(text);
}

EncodeSettings RunController::CurrentSettings() const {
    EncodeSettings settings = window_.tSettings->Settings();
    // The output folder from the Files page replaces whatever the Settings page's settings hold
    // for it.
    settings.OutputFolder = window_.tFiles->OutputFolder();
    return settings;
}

// A run has disabled Start (true) or is about to enable it again (false): the machine stays
// awake meanwhile, and the launcher entry shows the running job's bar.
void RunController::SetRunButtons(bool running) {
    StatusPage& status = *window_.tStatus;
    status.btnStart->setEnabled(!running);
    status.btnStop->setEnabled(running);
    status.chkStopAfterJob->setEnabled(running);
    if (running) {
        window_.Desktop->InhibitSleep(QStringLiteral("Encoding the queue"));
        status.QueueView->RunStarted();  // the launcher entry's progress shows from 0
    } else {
        window_.Desktop->ReleaseSleep();
        window_.Desktop->SetLauncherProgress(-1);
        status.QueueView->RunEnded();
        // Cleared so that the next run does not start already set to stop after its first job.
        status.chkStopAfterJob->setChecked(false);
    }
}

void RunController::ReportError(const std::string& message) {
    window_.ShowError(message);
}

void RunController::RunEnded(const RunSummary& summary) {
    if (!summary.queueFinished) {
        return;  // stopped, or the run could not start: the user is at the window
    }
    // For example, 3 finished jobs and 1 failed job give "Queue finished: 3 done, 1 failed".
    const QString text =
        QStringLiteral("Queue finished: %1 done, %2 failed").arg(summary.done).arg(summary.failed);
    Tfmain& window = window_;
    // The window is captured by reference and the text by value; the callback shows the text as a
    // tray message only when a notification area exists.
    window_.Desktop->Notify(text, [&window, text] {
        if (window.NotificationAreaAvailable()) {
            window.TrayMessage(text);
        }
    });
}

void RunController::JobStarted(int number, const std::vector<Stage>& stages) {
    window_.tStatus->QueueView->JobStarted(number, stages);
}

void RunController::StageStarted(Stage stage) {
    window_.tStatus->QueueView->StageStarted(stage);
}

void RunController::SourceMeasured(double seconds) {
    window_.tStatus->QueueView->SourceMeasured(seconds);
}

void RunController::JobEnded(bool done, uint64_t outputBytes) {
    // The view returns the job's elapsed seconds; only a finished job gets a log line built from
    // them and its output size.
    const double seconds = window_.tStatus->QueueView->JobEnded(done);
    if (done) {
        window_.tStatus->LogLine(TookText(seconds, outputBytes));
    }
}

bool RunController::StopAfterCurrentJob() const {
    // Read from the checkbox at every call, so a tick made during a run is seen by the next check.
    return window_.tStatus->chkStopAfterJob->isChecked();
}
