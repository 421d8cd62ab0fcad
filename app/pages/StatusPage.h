#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "app/WhenDone.h"

class AnchorLayout;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class LogModel;
class QueueProgressView;

// The Status tab: Start and Stop, the activity log and its menu, what happens when the queue is
// done and its notice, "Stop after current job", where the queue stands, the running job's bar
// and the running tool's progress line.
class StatusPage : public QWidget {
    Q_OBJECT

  public:
    // The controls take their shares of the window's room from `layout`; they are made inside
    // `parent`, so that they have the window's font from the start.
    StatusPage(AnchorLayout& layout, QWidget* parent);

    // The activity log: a time-stamped line, text added to the last line, every line as 8-bit
    // text, and clearing it.
    void LogLine(const std::string& text);
    void LogAppend(const std::string& text);
    std::vector<std::string> LogLines() const;
    void ClearLog();

    // The running tool's latest line in the progress field, repainted at most every 100 ms and
    // always ending with the latest line.
    void ShowToolLine(const std::string& text);

    // The choice of "When done:".
    WhenDoneAction WhenDoneChoice() const;
    // The when-done notice's line and its Cancel, in place of the choice while the notice runs
    // (text not empty).
    void ShowWhenDoneNotice(const QString& text);

    // Controls, named as their object names.
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QLabel* Image1 = nullptr;
    QListView* lstLog = nullptr;
    QLabel* lblWhenDone = nullptr;
    QComboBox* cboWhenDone = nullptr;
    QLabel* lblWhenDoneNotice = nullptr;
    QPushButton* btnCancelWhenDone = nullptr;
    QCheckBox* chkStopAfterJob = nullptr;
    QLabel* lblQueuePlace = nullptr;
    QProgressBar* pbJob = nullptr;
    QLineEdit* txtLogEncoder = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* Clear1 = nullptr;
    QAction* Showcommandline1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Savelogsas1 = nullptr;
    // The running job's bar and where the queue stands; the run reports to it.
    QueueProgressView* QueueView = nullptr;

  private:
    void BuildLogMenu();
    int LogLineWidth(const std::string& line) const;
    void RepaintProgress();

    LogModel* logLines_ = nullptr;
    std::string progressPending_;
    QElapsedTimer progressPainted_;
    QTimer* progressRepaint_ = nullptr;
};
