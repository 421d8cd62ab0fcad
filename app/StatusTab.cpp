// The Status tab: Start and Stop, the activity log, "Stop after current job", where the queue
// stands, the running job's bar and the running tool's progress line.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include "app/DesktopSession.h"
#include "app/QueueProgressView.h"
#include "app/Tfmain.h"
#include "app/WindowWidgets.h"

void Tfmain::BuildStatusTab() {
    tStatus = new QWidget();
    tStatus->setObjectName(QStringLiteral("tStatus"));
    PageControl1->addTab(tStatus, QStringLiteral("Status"));

    btnStart = new QPushButton(QStringLiteral("Start"), tStatus);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setGeometry(3, 3, 75, 25);
    connect(btnStart, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnStartClick(); }); });

    btnStop = new QPushButton(QStringLiteral("Stop"), tStatus);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(84, 3, 75, 25);
    btnStop->setEnabled(false);
    connect(btnStop, &QPushButton::clicked, this, [this] { Guarded([this] { btnStopClick(); }); });

    Image1 = new QLabel(tStatus);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(207, 3, 97, 23);
    Image1->setPixmap(QPixmap(QStringLiteral(":/quintaro/banner.png")));
    Image1->setCursor(Qt::PointingHandCursor);

    lstLog = new QListWidget(tStatus);
    lstLog->setObjectName(QStringLiteral("lstLog"));
    lstLog->setGeometry(3, 34, 301, 189);
    // Lines differ in width: a long one widens the list's content, which then scrolls sideways.
    lstLog->setUniformItemSizes(false);
    lstLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lstLog->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lstLog->setContextMenuPolicy(Qt::CustomContextMenu);

    // Usable while a run goes on; a run clears it when it ends.
    chkStopAfterJob =
        MakeCheck(tStatus, "chkStopAfterJob", "Stop after current job", false, {3, 226, 301, 19});
    chkStopAfterJob->setEnabled(false);

    lblQueuePlace = new QLabel(tStatus);
    lblQueuePlace->setObjectName(QStringLiteral("lblQueuePlace"));
    lblQueuePlace->setGeometry(3, 248, 301, 15);

    pbJob = new QProgressBar(tStatus);
    pbJob->setObjectName(QStringLiteral("pbJob"));
    pbJob->setGeometry(3, 266, 301, 16);

    QueueView = new QueueProgressView(*pbJob, *lblQueuePlace, this);
    QueueView->JobsWaiting = [this] { return chkStopAfterJob->isChecked() ? 0 : ReadyJobs(); };
    connect(chkStopAfterJob, &QCheckBox::toggled, QueueView, &QueueProgressView::ShowPlace);
    // The launcher entry shows the job's bar, not the running tool's percentage, which starts
    // again at every stage.
    connect(QueueView, &QueueProgressView::JobProgressed, this,
            [this](int percent) { Desktop->SetLauncherProgress(percent); });

    txtLogEncoder = new QLineEdit(tStatus);
    txtLogEncoder->setObjectName(QStringLiteral("txtLogEncoder"));
    txtLogEncoder->setGeometry(3, 285, 301, 22);
    txtLogEncoder->setFont(NamedFont("Arial", 8));
}
