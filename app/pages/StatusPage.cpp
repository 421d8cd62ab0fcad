#include "app/pages/StatusPage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <ctime>

#include "app/LogModel.h"
#include "app/LogText.h"
#include "app/QueueProgressView.h"
#include "app/WindowLayout.h"
#include "app/WindowWidgets.h"

namespace {

constexpr int kLogLineHeight = 13;
// Room the list leaves around a line's text.
constexpr int kLogTextMargin = 8;

// A running tool's line changes with every poll, 50 times a second, but a person reads it far
// slower, and laying out and painting the text takes CPU time from the encoder: the field takes
// a new line at most this often, and always ends up with the latest one.
constexpr int kProgressRepaintMs = 100;

}  // namespace

StatusPage::StatusPage(AnchorLayout& layout, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tStatus"));
    Describe(this, "Status", "Start and stop the encoding, the activity log and the progress");

    btnStart = new QPushButton(QStringLiteral("Start"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setGeometry(3, 3, 75, 25);
    Describe(btnStart, "Start", "Encodes every ready file of the queue, one after another");

    btnStop = new QPushButton(QStringLiteral("Stop"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(84, 3, 75, 25);
    btnStop->setEnabled(false);
    Describe(btnStop, "Stop", "Stops the running encoding; its file goes back to ready");

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(207, 3, 97, 23);
    Image1->setPixmap(QPixmap(QStringLiteral(":/quintaro/banner.png")));
    Image1->setCursor(Qt::PointingHandCursor);
    layout.Anchor(Image1, anchor::MovesRight);
    Describe(Image1, "Quintaro", "The program's banner");

    logLines_ = new LogModel(kLogLineHeight, this);
    lstLog = new QListView(this);
    lstLog->setModel(logLines_);
    lstLog->setObjectName(QStringLiteral("lstLog"));
    lstLog->setGeometry(3, 34, 301, 165);
    // Lines differ in width: a long one widens the list's content, which then scrolls sideways.
    lstLog->setUniformItemSizes(false);
    lstLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lstLog->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lstLog->setContextMenuPolicy(Qt::CustomContextMenu);
    layout.Anchor(lstLog, anchor::Grows);
    Describe(lstLog, "Activity log",
             "What was done, one time-stamped line each; the context menu clears or saves it");

    // Chosen before or during a run; nothing keeps it for the next start. While its notice runs,
    // the notice and its Cancel take the row.
    std::vector<std::string> whenDoneItems;
    for (const QString& item : WhenDoneItems()) {
        whenDoneItems.push_back(item.toStdString());
    }
    cboWhenDone = MakeList(this, "cboWhenDone", whenDoneItems, 0, {72, 202, 94, 21});
    layout.Anchor(cboWhenDone, anchor::MovesDown);
    Describe(cboWhenDone, "When done",
             "What happens once the whole queue has been encoded, after a notice you can cancel");
    lblWhenDone = MakeLabel(this, "lblWhenDone", "When done:", {3, 202, 67, 21}, cboWhenDone);
    layout.Anchor(lblWhenDone, anchor::MovesDown);

    lblWhenDoneNotice = new QLabel(this);
    lblWhenDoneNotice->setObjectName(QStringLiteral("lblWhenDoneNotice"));
    lblWhenDoneNotice->setGeometry(3, 202, 245, 21);
    layout.Anchor(lblWhenDoneNotice, anchor::WidensAtTheBottom);
    // Its name is its text ("Suspending in 42 s.").
    lblWhenDoneNotice->setAccessibleDescription(
        QStringLiteral("What happens when the notice runs out, and in how many seconds"));
    btnCancelWhenDone = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancelWhenDone->setObjectName(QStringLiteral("btnCancelWhenDone"));
    btnCancelWhenDone->setGeometry(252, 201, 52, 23);
    layout.Anchor(btnCancelWhenDone, anchor::MovesToTheCorner);
    Describe(btnCancelWhenDone, "Cancel", "Cancels what was chosen to happen when done");
    ShowWhenDoneNotice(QString());

    // Usable while a run goes on; a run clears it when it ends.
    chkStopAfterJob =
        MakeCheck(this, "chkStopAfterJob", "Stop after current job", false, {3, 226, 301, 19});
    chkStopAfterJob->setEnabled(false);
    layout.Anchor(chkStopAfterJob, anchor::WidensAtTheBottom);
    Describe(chkStopAfterJob, "Stop after current job",
             "Ends the run once the running file is done; the files after it stay ready");

    lblQueuePlace = new QLabel(this);
    lblQueuePlace->setObjectName(QStringLiteral("lblQueuePlace"));
    lblQueuePlace->setGeometry(3, 248, 301, 15);
    layout.Anchor(lblQueuePlace, anchor::WidensAtTheBottom);
    // Its name is its text (which job runs, the time elapsed and left) while a run goes on.
    lblQueuePlace->setAccessibleDescription(
        QStringLiteral("Which file of how many runs, the time elapsed and the time left"));

    pbJob = new QProgressBar(this);
    pbJob->setObjectName(QStringLiteral("pbJob"));
    pbJob->setGeometry(3, 266, 301, 16);
    layout.Anchor(pbJob, anchor::WidensAtTheBottom);
    Describe(pbJob, "Job progress", "How far the running file is, over all of its stages");

    QueueView = new QueueProgressView(*pbJob, *lblQueuePlace, this);
    connect(chkStopAfterJob, &QCheckBox::toggled, QueueView, &QueueProgressView::ShowPlace);

    txtLogEncoder = new QLineEdit(this);
    txtLogEncoder->setObjectName(QStringLiteral("txtLogEncoder"));
    txtLogEncoder->setGeometry(3, 285, 301, 22);
    txtLogEncoder->setFont(NamedFont("Arial", 8));
    layout.Anchor(txtLogEncoder, anchor::WidensAtTheBottom);
    Describe(txtLogEncoder, "Progress", "The running tool's latest output line");

    BuildLogMenu();

    progressRepaint_ = new QTimer(this);
    progressRepaint_->setSingleShot(true);
    connect(progressRepaint_, &QTimer::timeout, this, &StatusPage::RepaintProgress);
}

void StatusPage::BuildLogMenu() {
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Describe(PopupMenu2, "Log menu", "Clear or save the activity log");
    Clear1 = MakeMenuItem(PopupMenu2, "Clear1", "Clear");
    Showcommandline1 = MakeMenuItem(PopupMenu2, "Showcommandline1", "Show details");
    N1 = MakeMenuSeparator(PopupMenu2, "N1");
    Savelogsas1 = MakeMenuItem(PopupMenu2, "Savelogsas1", "Save logs as...");
    connect(lstLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(lstLog->viewport()->mapToGlobal(pos)); });
}

// ---- The activity log ----

// A log line is as wide as its text, so that the list scrolls sideways to a long one; its
// tooltip is the whole text.
int StatusPage::LogLineWidth(const std::string& line) const {
    return lstLog->fontMetrics().horizontalAdvance(Local(line)) + kLogTextMargin;
}

void StatusPage::LogLine(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string line = "[" + FormatLogTime(local) + "] " + text;
    logLines_->Append(line, LogLineWidth(line));
    const QModelIndex added = logLines_->index(logLines_->rowCount() - 1);
    lstLog->setCurrentIndex(added);
    lstLog->scrollTo(added);
}

void StatusPage::LogAppend(const std::string& text) {
    const int count = logLines_->rowCount();
    // On an empty log (cleared during a run) the text starts a line.
    const std::string line = count == 0 ? text : logLines_->Line(count - 1) + " " + text;
    logLines_->ExtendLast(text, LogLineWidth(line));
    // The list lays its lines out again only when lines come or go; a line grown past the
    // others widens what it scrolls over only after that.
    lstLog->doItemsLayout();
}

std::vector<std::string> StatusPage::LogLines() const {
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(logLines_->rowCount()));
    for (int i = 0; i < logLines_->rowCount(); ++i) {
        lines.push_back(logLines_->Line(i));
    }
    return lines;
}

void StatusPage::ClearLog() {
    logLines_->Clear();
}

// ---- When done ----

WhenDoneAction StatusPage::WhenDoneChoice() const {
    return static_cast<WhenDoneAction>(cboWhenDone->currentIndex());
}

void StatusPage::ShowWhenDoneNotice(const QString& text) {
    const bool notice = !text.isEmpty();
    lblWhenDoneNotice->setText(text);
    lblWhenDoneNotice->setVisible(notice);
    btnCancelWhenDone->setVisible(notice);
    lblWhenDone->setVisible(!notice);
    cboWhenDone->setVisible(!notice);
}

// ---- The progress field ----

void StatusPage::ShowToolLine(const std::string& text) {
    progressPending_ = text;
    if (progressRepaint_->isActive()) {
        return;
    }
    if (progressPainted_.isValid() && progressPainted_.elapsed() < kProgressRepaintMs) {
        progressRepaint_->start(static_cast<int>(kProgressRepaintMs - progressPainted_.elapsed()));
        return;
    }
    RepaintProgress();
}

void StatusPage::RepaintProgress() {
    const QString shown = Local(progressPending_);
    if (shown == txtLogEncoder->text()) {
        return;
    }
    txtLogEncoder->setText(shown);
    // A progress line is read from its start (position, frames, percentage); a line edit would
    // scroll a long one to its end.
    txtLogEncoder->setCursorPosition(0);
    progressPainted_.start();
}
