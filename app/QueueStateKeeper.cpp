/*
 * Keeps the saved queue file in step with the window's queue grid and offers it back at start. The
 * constructor takes an exclusive lock beside the file and listens to the grid's model. Each change
 * restarts a zero-interval single-shot timer, so the many signals of one edit lead to a single
 * Write. OfferRestore runs once the window is shown. EndNormally or the destructor sets ended_,
 * after which nothing more is written.
 */
#include "app/QueueStateKeeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <cstdio>

#include "app/QueueState.h"
#include "app/Tfmain.h"
#include "pipeline/BatchRun.h"
#include "pipeline/Paths.h"
#include "pipeline/WorkFolder.h"

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What a job killed half-way left in the scratch folder. The folder is the program's own, so
// everything in it but the lock is an intermediate; a run holding the lock is left alone.
void ClearWorkFolder() {
    const std::string folder = WorkFolderPath();
    // Both calls report failure as a non-empty text, and on either one nothing is removed.
    if (!PrepareWorkFolder(folder).empty()) {
        return;
    }
    WorkFolderLock lock;
    if (!lock.Take(folder).empty()) {
        return;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "run.lock") {
            continue;
        }
        struct stat st {};
        const std::string path = folder + name;
        // lstat with S_ISREG removes only plain files: links are not followed, and ".", ".." and
        // subfolders are left alone.
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            std::remove(path.c_str());
        }
    }
    closedir(dir);
}

}  // namespace

QueueStateKeeper::QueueStateKeeper(Tfmain& window, std::string path)
    : window_(window), path_(std::move(path)) {
    const std::string folder = path_.substr(0, path_.rfind('/'));
    QDir().mkpath(Local(folder));
    const std::string lockPath = path_ + ".lock";
    // O_CLOEXEC keeps the lock's descriptor out of the tools the program starts, so the lock ends
    // with this process.
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a second instance fail at once instead of waiting, and that instance then
    // keeps lockFd_ at -1.
    if (lockFd_ >= 0 && flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd_);
        lockFd_ = -1;
    }
    // With a zero interval, the write happens once control returns to the event loop, after the
    // current batch of grid changes.
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &QueueStateKeeper::Write);
    const QAbstractItemModel* grid = window_.tFiles->lstFiles->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(grid, signal, this, &QueueStateKeeper::Changed);
    }
    connect(grid, &QAbstractItemModel::dataChanged, this, &QueueStateKeeper::Changed);
    connect(grid, &QAbstractItemModel::modelReset, this, &QueueStateKeeper::Changed);
}

QueueStateKeeper::~QueueStateKeeper() {
    ended_ = true;  // the grid goes with the window: that is no change of the queue
    if (lockFd_ >= 0) {
        close(lockFd_);
    }
}

void QueueStateKeeper::Changed() {
    if (Owns() && !ended_) {
        pending_.start();
    }
}

void QueueStateKeeper::SetRunningPart(const std::string& partPath) {
    runningPart_ = partPath;
    Changed();
}

void QueueStateKeeper::EndNormally() {
    pending_.stop();
    if (Owns() && !ended_) {
        std::remove(path_.c_str());
    }
    ended_ = true;
}

void QueueStateKeeper::Write() {
    if (!Owns() || ended_) {
        return;
    }
    QueuePage& queue = *window_.tFiles;
    SavedQueue saved;
    // Grid rows 1 to QueueRowCount()-2 are the jobs, and row r matches QueuedPaths[r-1]; with a
    // count of 5, rows 1 to 3 give paths 0 to 2.
    for (int row = 1; row <= queue.QueueRowCount() - 2; ++row) {
        SavedRow entry;
        entry.path = queue.QueuedPaths[static_cast<size_t>(row - 1)];
        entry.status = queue.RowStatus(row);
        if (const QTableWidgetItem* cell = queue.lstFiles->item(row, 0)) {
            // The first cell's tooltip carries the failure reason, which OfferRestore puts back on
            // the same cell.
            entry.reason = cell->toolTip().toLocal8Bit().toStdString();
        }
        saved.rows.push_back(std::move(entry));
    }
    if (saved.rows.empty()) {
        // An empty queue keeps no file, so the next start has nothing to offer.
        std::remove(path_.c_str());
        return;
    }
    saved.settings = window_.Run->CurrentSettings();
    saved.runningPart = runningPart_;
    // A state that cannot be kept costs only the restore; the queue itself goes on.
    SaveQueueState(path_, saved);
}

void QueueStateKeeper::OfferRestore() {
    if (!Owns() || ended_) {
        return;
    }
    SavedQueue saved;
    std::string why;
    switch (LoadQueueState(path_, saved, &why)) {
        case StateLoad::Absent:
            return;
        case StateLoad::Unreadable: {
            // Whether set aside or removed, the file is not offered again at the next start.
            const std::string aside = SetAsideQueueState(path_);
            window_.tStatus->LogLine(
                "> The queue saved before the last end could not be read (" + why + ")" +
                (aside.empty() ? "; it is removed." : "; it is set aside as " + aside + "."));
            return;
        }
        case StateLoad::Loaded:
            break;
    }
    // Counted before PrepareRestoredRows, so the job that was running is among those to do.
    const QString question =
        QStringLiteral("Quintaro ended while encoding. Restore the queue (%1 done, %2 to do)?")
            .arg(CountDone(saved.rows))
            .arg(CountToDo(saved.rows));
    const bool restore = window_.Dialogs.MessageBox(
                             QMessageBox::Question, QString::fromLatin1(ApplicationTitle), question,
                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (!restore) {
        // Refusing the restore discards the saved queue for good.
        std::remove(path_.c_str());
        return;
    }
    // The job that was running starts again from nothing: its unfinished output goes (only a
    // ".part": the file a crash left may never be anything else), and so does its scratch.
    if (EndsWith(saved.runningPart, ".part")) {
        std::remove(saved.runningPart.c_str());
    }
    ClearWorkFolder();
    PrepareRestoredRows(saved.rows);

    QueuePage& queue = *window_.tFiles;
    for (const SavedRow& row : saved.rows) {
        queue.AddQueueEntry(row.path);
        // The entry just added is the last job row, which is the same numbering Write reads.
        const int gridRow = queue.QueueRowCount() - 2;
        queue.SetRowStatus(gridRow, row.status);
        if (!row.reason.empty()) {
            for (int column = 0; column < 2; ++column) {
                if (QTableWidgetItem* cell = queue.lstFiles->item(gridRow, column)) {
                    cell->setToolTip(Local(row.reason));
                }
            }
        }
    }
    window_.tSettings->Apply(saved.settings);
    if (!saved.settings.OutputFolder.empty()) {
        queue.txtOutput->setText(Local(saved.settings.OutputFolder));
    }
    runningPart_.clear();
    // Saved at once, so the file holds the prepared statuses and no longer names the removed part.
    Write();
}
