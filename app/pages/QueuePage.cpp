/*
 * Builds the Files tab and fronts its queue grid, an output-folder field with a browse button, and
 * the grid's context menu. Row operations are passed to a JobQueue that works on the same grid and
 * on QueuedPaths. This page adds what is stored on the cells themselves: each job's compressed
 * story and its failure tooltip. Files dropped on the grid's viewport are caught by an event
 * filter and reported through FilesDropped once the drop has ended. Row 0 is the header, and
 * several methods treat the last row as an empty row without a job.
 */
#include "app/pages/QueuePage.h"

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

#include "app/Intake.h"
#include "app/JobDetailsView.h"
#include "app/JobQueue.h"
#include "app/QueueDrops.h"
#include "app/WindowLayout.h"
#include "app/WindowWidgets.h"
#include "pipeline/BatchRun.h"
#include "pipeline/EncodeSettings.h"

QueuePage::QueuePage(AnchorLayout& layout, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tFiles"));
    Describe(this, "Files", "The queue of files to encode and the output folder");

    lstFiles = new QTableWidget(2, 2, this);
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    lstFiles->setGeometry(3, 1, 301, 278);
    lstFiles->setColumnWidth(0, 64);
    lstFiles->setColumnWidth(1, 213);
    lstFiles->verticalHeader()->hide();
    // Fixed 16-pixel rows that the user cannot resize; the minimum is lowered to match so that the
    // style cannot force taller rows.
    lstFiles->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lstFiles->verticalHeader()->setDefaultSectionSize(16);
    lstFiles->verticalHeader()->setMinimumSectionSize(16);
    // Row 0 holds the header cells; the grid shows them in its header bar, which stays in place
    // while the entries scroll, as a fixed row does.
    lstFiles->setHorizontalHeaderLabels({QStringLiteral("Status"), QStringLiteral("File")});
    lstFiles->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    lstFiles->horizontalHeader()->setHighlightSections(false);
    // Clicks on the header do nothing, and the header is not highlighted for the selected row.
    lstFiles->horizontalHeader()->setSectionsClickable(false);
    lstFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lstFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstFiles->setWordWrap(false);
    lstFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    layout.Anchor(lstFiles, anchor::Grows);
    Describe(lstFiles, "Queue",
             "The files to encode with their status; drop files and folders here, and use the "
             "context menu to add, remove or reset entries");
    // The "File" column takes the new width, on top of what the user made of it.
    layout.Placed = [grid = lstFiles, widthGained = 0](QSize gained) mutable {
        if (gained.width() != widthGained) {
            grid->setColumnWidth(1, std::max(grid->columnWidth(1) + gained.width() - widthGained,
                                             grid->horizontalHeader()->minimumSectionSize()));
            widthGained = gained.width();
        }
    };
    // JobQueue works on the grid and on QueuedPaths through references.
    queue_ = std::make_unique<JobQueue>(*lstFiles, QueuedPaths);
    queue_->WriteHeader();
    // Drops are enabled on the grid and on its viewport, where drag events arrive, and the page
    // filters the viewport's events so QueueGridWindowProc sees them.
    lstFiles->setAcceptDrops(true);
    lstFiles->viewport()->setAcceptDrops(true);
    lstFiles->viewport()->installEventFilter(this);

    txtOutput = new QLineEdit(this);
    txtOutput->setObjectName(QStringLiteral("txtOutput"));
    txtOutput->setGeometry(3, 285, 270, 21);
    // decodeName reads the default folder's bytes with the file-system encoding; OutputFolder
    // turns the text back with encodeName.
    txtOutput->setText(QFile::decodeName(QByteArray::fromStdString(DefaultOutputFolder())));
    layout.Anchor(txtOutput, anchor::WidensAtTheBottom);
    Describe(txtOutput, "Output folder", "The folder the encoded files are written to");

    Button1 = new QPushButton(QStringLiteral("..."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(279, 287, 25, 19);
    layout.Anchor(Button1, anchor::MovesToTheCorner);
    Describe(Button1, "Browse for the output folder", "Chooses the output folder in a dialog");

    BuildQueueMenu();
}

QueuePage::~QueuePage() = default;

void QueuePage::BuildQueueMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Describe(PopupMenu1, "Queue menu", "Add, remove and reset the queue's entries");
    Add1 = MakeMenuItem(PopupMenu1, "Add1", "Add");
    N5 = MakeMenuSeparator(PopupMenu1, "N5");
    Remove1 = MakeMenuItem(PopupMenu1, "Remove1", "Remove");
    Clearfinished1 = MakeMenuItem(PopupMenu1, "Clearfinished1", "Clear finished");
    Clearall1 = MakeMenuItem(PopupMenu1, "Clearall1", "Clear all");
    resetstatus1 = MakeMenuItem(PopupMenu1, "resetstatus1", "Reset status");
    resetstatus1->setEnabled(false);
    ResetallStatus1 = MakeMenuItem(PopupMenu1, "ResetallStatus1", "Reset all Status");
    Showdetails1 = MakeMenuItem(PopupMenu1, "Showdetails1", "Show details");
    connect(Showdetails1, &QAction::triggered, this, &QueuePage::ShowDetails);
    N7 = MakeMenuSeparator(PopupMenu1, "N7");
    Properties1 = MakeMenuItem(PopupMenu1, "Properties1", "Properties");
    // The position arrives in viewport coordinates, so it is mapped from the viewport to put the
    // menu under the pointer.
    connect(lstFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1->popup(lstFiles->viewport()->mapToGlobal(pos));
    });
}

int QueuePage::QueueRowCount() const {
    return queue_->RowCount();
}

std::string QueuePage::RowStatus(int row) const {
    return queue_->RowStatus(row);
}

void QueuePage::SetRowStatus(int row, const std::string& status) {
    queue_->SetRowStatus(row, status);
}

std::string QueuePage::RowFileName(int row) const {
    return queue_->RowFileName(row);
}

int QueuePage::SelectedQueueRow() const {
    return queue_->SelectedRow();
}

// Counts, from row 1 past the header, the rows whose status equals JobStatus::Ready.
int QueuePage::ReadyJobs() const {
    int ready = 0;
    for (int row = 1; row < queue_->RowCount(); ++row) {
        ready += queue_->RowStatus(row) == JobStatus::Ready ? 1 : 0;
    }
    return ready;
}

void QueuePage::AddQueueEntry(const std::string& path) {
    queue_->Add(path);
}

void QueuePage::DeleteQueueRow(int row) {
    queue_->DeleteRow(row);
}

// Compatible paths are queued in the given order and the rest are returned, so an empty result
// means every path was added.
std::vector<std::string> QueuePage::AddChosenFiles(const std::vector<std::string>& chosen) {
    std::vector<std::string> refused;
    for (const std::string& path : chosen) {
        if (IsCompatibleFile(path, true)) {
            AddQueueEntry(path);
        } else {
            refused.push_back(path);
        }
    }
    return refused;
}

namespace {
// The story's bytes, compressed, on the row's status cell: a night's stories are read by a person
// only now and then, and tools repeat themselves line after line.
constexpr int kStoryRole = Qt::UserRole + 1;
}  // namespace

// Row 0, the header, never gets a story, and a row without a status cell is skipped.
void QueuePage::KeepJobStory(int row, const std::string& story, const std::string& failureReason) {
    QTableWidgetItem* status = lstFiles->item(row, 0);
    if (row < 1 || status == nullptr) {
        return;
    }
    QByteArray packed = qCompress(QByteArray::fromStdString(story));
    packed.squeeze();  // qCompress leaves the room of the worst case
    // Stored as item data, so the story is deleted along with the row's cell.
    status->setData(kStoryRole, packed);
    // A row without a failure gets no tooltip, unless one from an earlier run has to go.
    const QString tip = Local(failureReason);
    for (QTableWidgetItem* cell : {status, lstFiles->item(row, 1)}) {
        // An empty tip is written only where a tooltip exists, so successful rows without one are
        // left untouched.
        if (cell != nullptr && (!tip.isEmpty() || !cell->toolTip().isEmpty())) {
            cell->setToolTip(tip);
        }
    }
}

std::string QueuePage::JobStoryOf(int row) const {
    // An empty string means no story: row 0, a missing cell and a row without stored data all give
    // it.
    const QTableWidgetItem* status = row >= 1 ? lstFiles->item(row, 0) : nullptr;
    const QByteArray kept = status ? status->data(kStoryRole).toByteArray() : QByteArray();
    return kept.isEmpty() ? std::string() : qUncompress(kept).toStdString();
}

std::vector<std::string> QueuePage::FailedJobDetails() const {
    std::vector<std::string> lines;
    // Stops before the last row, which holds no job, and skips rows that are not in Error or have
    // no story.
    for (int row = 1; row < QueueRowCount() - 1; ++row) {
        const std::string story = JobStoryOf(row);
        if (RowStatus(row) != JobStatus::Error || story.empty()) {
            continue;
        }
        lines.push_back("");
        lines.push_back("Details of " + RowFileName(row) + ":");
        // The story ends with a line break, after which nothing more is a line.
        for (size_t from = 0; from < story.size();) {
            // find returns npos when no line break is left, and min turns it into the story's end.
            // "a\nb\n" gives "a" and "b" and stops at from = 4 with no empty line after; "a\nb"
            // gives the same two lines.
            const size_t end = std::min(story.find('\n', from), story.size());
            lines.push_back(story.substr(from, end - from));
            from = end + 1;
        }
    }
    return lines;
}

void QueuePage::ShowDetails() {
    const int row = SelectedQueueRow();
    if (row >= QueueRowCount() - 1) {
        return;  // the empty last row has no job
    }
    // Created on first use and reused afterwards.
    if (Details == nullptr) {
        Details = new JobDetailsView(this);
    }
    Details->ShowStory(RowFileName(row), JobStoryOf(row));
}

std::string QueuePage::OutputFolder() const {
    // encodeName gives back the bytes the file system expects, reversing the decodeName used when
    // the field was filled.
    return QFile::encodeName(txtOutput->text()).toStdString();
}

bool QueuePage::eventFilter(QObject* watched, QEvent* event) {
    // Only the viewport's events are examined; a file drag taken here is consumed, and everything
    // else goes on to the default handling.
    if (watched == lstFiles->viewport() && QueueGridWindowProc(event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool QueuePage::QueueGridWindowProc(QEvent* event) {
    // Enter and move must be taken as well as the drop, or the drop is never delivered; all three
    // go through TakeFileDrag, so one check decides each.
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove &&
        event->type() != QEvent::Drop) {
        return false;
    }
    std::vector<std::string> paths;
    // A drag that TakeFileDrag does not take falls through to the grid's own handling.
    if (!TakeFileDrag(*static_cast<QDropEvent*>(event), paths)) {
        return false;
    }
    if (event->type() == QEvent::Drop) {
        // Handled once the drop has finished, so that the source is released before a
        // message box can wait for the user. A failure here ends the handling silently.
        QMetaObject::invokeMethod(
            this,
            [this, paths = std::move(paths)] {
                // An exception must not leave a slot into Qt's event loop, so any exception is
                // caught here.
                try {
                    emit FilesDropped(paths);
                } catch (...) {
                }
            },
            Qt::QueuedConnection);
    }
    // True marks the event as handled, so the grid's own drag handling never sees a file drag.
    return true;
}
