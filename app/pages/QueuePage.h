#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class AnchorLayout;
class JobQueue;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

// The Files tab: the job queue (the grid lstFiles, its menu and QueuedPaths) and the output
// folder. Files dropped on the grid are handed out by FilesDropped once the drop has finished.
//
// Queue rows: row 0 is the header ("Status", "File"), rows 1 to n are the entries, and there is
// always one empty last row, so QueueRowCount() is n + 2. QueuedPaths[r - 1] is the full path of
// row r. Paths and texts are 8-bit; they become QString only inside the grid.
class QueuePage : public QWidget {
    Q_OBJECT

  public:
    // The controls take their shares of the window's room from `layout`; they are made inside
    // `parent`, so that they have the window's font from the start.
    QueuePage(AnchorLayout& layout, QWidget* parent);
    ~QueuePage() override;

    JobQueue& Queue() { return *queue_; }
    int QueueRowCount() const;
    std::string RowStatus(int row) const;                   // "" outside the grid
    void SetRowStatus(int row, const std::string& status);  // ignored outside the grid
    std::string RowFileName(int row) const;
    int SelectedQueueRow() const;  // the row Remove acts on; never the header
    int ReadyJobs() const;         // entries whose status is "ready"
    void AddQueueEntry(const std::string& path);
    // Throws std::out_of_range "List index out of bounds (%d)" for a row without an entry.
    void DeleteQueueRow(int row);
    // Queues the files of `chosen` that can be encoded; returns the others.
    std::vector<std::string> AddChosenFiles(const std::vector<std::string>& chosen);

    // The output folder as the field holds it, 8-bit.
    std::string OutputFolder() const;

    std::vector<std::string> QueuedPaths;

    // Controls, named as their object names.
    QTableWidget* lstFiles = nullptr;
    QLineEdit* txtOutput = nullptr;
    QPushButton* Button1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Add1 = nullptr;
    QAction* N5 = nullptr;
    QAction* Remove1 = nullptr;
    QAction* Clearfinished1 = nullptr;
    QAction* Clearall1 = nullptr;
    QAction* resetstatus1 = nullptr;
    QAction* ResetallStatus1 = nullptr;
    QAction* N7 = nullptr;
    QAction* Properties1 = nullptr;

  signals:
    // Files and folders dropped on the grid; a failure while handling them is not reported.
    void FilesDropped(const std::vector<std::string>& paths);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildQueueMenu();
    bool QueueGridWindowProc(QEvent* event);

    // The queue's operations on lstFiles and QueuedPaths; made with the grid.
    std::unique_ptr<JobQueue> queue_;
};
