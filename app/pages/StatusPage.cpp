#include "app/pages/StatusPage.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <ctime>

#include "app/LogText.h"
#include "app/QueueProgressView.h"
#include "app/WindowLayout.h"
#include "app/WindowWidgets.h"

namespace {

constexpr int kLogLineHeight = 13;
// Keeps the 8-bit text of a log line, which a QString cannot always carry unchanged.
constexpr int kLogBytesRole = Qt::UserRole + 1;
// Room the list leaves around a line's text.
constexpr int kLogTextMargin = 8;

// A running tool's line changes with every poll, 50 times a second, but a person reads it far
// slower, and laying out and painting the text takes CPU time from the encoder: the field takes
// a new line at most this often, and always ends up with the latest one.
constexpr int kProgressRepaintMs = 100;

// A log line as the list shows it: as wide as its text, so that the list scrolls sideways to a
// long one, and the whole text as its tooltip.
void SetLogLine(QListWidgetItem* item, const std::string& line, const QFontMetrics& metrics) {
    const QString text = Local(line);
    item->setData(kLogBytesRole, QByteArray::fromStdString(line));
    item->setText(text);
    item->setToolTip(text);
    item->setSizeHint(QSize(metrics.horizontalAdvance(text) + kLogTextMargin, kLogLineHeight));
}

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

    lstLog = new QListWidget(this);
    lstLog->setObjectName(QStringLiteral("lstLog"));
    lstLog->setGeometry(3, 34, 301, 189);
    // Lines differ in width: a long one widens the list's content, which then scrolls sideways.
    lstLog->setUniformItemSizes(false);
    lstLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lstLog->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lstLog->setContextMenuPolicy(Qt::CustomContextMenu);
    layout.Anchor(lstLog, anchor::Grows);
    Describe(lstLog, "Activity log",
             "What was done, one time-stamped line each; the context menu clears or saves it");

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

void StatusPage::LogLine(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string line = "[" + FormatLogTime(local) + "] " + text;
    auto* item = new QListWidgetItem();
    SetLogLine(item, line, lstLog->fontMetrics());
    lstLog->addItem(item);
    lstLog->setCurrentItem(item);
    lstLog->scrollToItem(item);
}

void StatusPage::LogAppend(const std::string& text) {
    const int count = lstLog->count();
    if (count == 0) {
        // Nothing to extend (the log was cleared during a run): the text starts a line.
        auto* item = new QListWidgetItem();
        SetLogLine(item, text, lstLog->fontMetrics());
        lstLog->addItem(item);
        return;
    }
    QListWidgetItem* item = lstLog->item(count - 1);
    const std::string line = item->data(kLogBytesRole).toByteArray().toStdString() + " " + text;
    SetLogLine(item, line, lstLog->fontMetrics());
    // The list lays its lines out again only when lines come or go; a line grown past the
    // others widens what it scrolls over only after that.
    lstLog->doItemsLayout();
}

std::vector<std::string> StatusPage::LogLines() const {
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(lstLog->count()));
    for (int i = 0; i < lstLog->count(); ++i) {
        const QListWidgetItem* item = lstLog->item(i);
        const QVariant bytes = item->data(kLogBytesRole);
        lines.push_back(bytes.isValid() ? bytes.toByteArray().toStdString()
                                        : EightBit(item->text()));
    }
    return lines;
}

void StatusPage::ClearLog() {
    lstLog->clear();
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
