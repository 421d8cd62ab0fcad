#pragma once

#include <QObject>
#include <QTimer>
#include <string>

class Tfmain;

// Keeps the window's queue on disk while it holds jobs (each row's source, status and failure
// reason, the settings, the running job's unfinished output), written whole at every change of
// the queue, never from the run's polling itself. A normal end removes the file; a file found at
// start is what an abnormal end left, and OfferRestore asks once whether to bring it back.
// Only the window holding the state file's lock writes or offers it, so a second window of the
// same user never takes the first one's queue.
class QueueStateKeeper : public QObject {
    Q_OBJECT

  public:
    QueueStateKeeper(Tfmain& window, std::string path);
    ~QueueStateKeeper() override;

    bool Owns() const { return lockFd_ >= 0; }
    const std::string& Path() const { return path_; }

    // At start: what an abnormal end left is offered back ("Restore the queue?"); restored, the
    // rows come back with their statuses and the settings with them, the job that was running
    // is ready again and its unfinished output and scratch files are gone. An unreadable file
    // is set aside with a line in the log.
    void OfferRestore();
    // The queue or the run changed: the file is renewed once the window's thread is free.
    void Changed();
    // The running job's output as the run planned it; empty when no job runs.
    void SetRunningPart(const std::string& partPath);
    // The window ends normally: the file goes, and nothing is written any more.
    void EndNormally();

  private:
    void Write();

    Tfmain& window_;
    std::string path_;
    int lockFd_ = -1;
    bool ended_ = false;
    std::string runningPart_;
    QTimer pending_;
};
