/*
 * Builds and runs the program's main window. The constructor installs the dialog hooks, creates
 * the DesktopSession, builds the four pages and the RunController with the program folder, then
 * wires the pages, builds the tray and hooks the session manager and the tool error handler;
 * WirePages needs both the pages and Run, so it comes after them. Every handler started from a
 * control goes through Guarded, so an escaping exception becomes an error box and does not leave
 * the event loop. Every box and dialog here is reached through the Dialogs hooks. Close, minimize
 * and session end are handed to RunController, the tray and a Yes/No question.
 */
#include "app/Tfmain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <exception>

#include "app/DesktopSession.h"
#include "app/Intake.h"
#include "app/JobQueue.h"
#include "app/LogText.h"
#include "app/QueueDrops.h"
#include "app/QueueProgressView.h"
#include "app/WindowLayout.h"
#include "app/pages/AboutPage.h"
#include "app/pages/QueuePage.h"
#include "app/pages/SettingsPage.h"
#include "app/pages/StatusPage.h"
#include "console/DosCommand.h"

// Resources of a static library are linked only when something refers to them.
static void InitQuintaroResources() {
    Q_INIT_RESOURCE(quintaro);
}

Tfmain::Tfmain(QWidget* parent) : QWidget(parent) {
    InitQuintaroResources();
    setObjectName(QStringLiteral("fmain"));
    setWindowTitle(QString::fromLatin1(ApplicationTitle));
    // A window that grows can be maximized too, by its button or a double-click on its title.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The opening size; the layout lets the window grow from it, never shrink.
    resize(328, 352);
    // 240 of 255 makes the window slightly translucent.
    setWindowOpacity(240.0 / 255.0);
    setFont(NamedFont("Tahoma", 8));
    setWindowIcon(QIcon(QStringLiteral(":/quintaro/icon.png")));

    // Installed before anything else, so every later step finds the hooks set.
    InstallDialogHooks();
    Desktop = std::make_unique<DesktopSession>();

    BuildPages();
    Run = std::make_unique<RunController>(*this);
    std::string appDir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    // applicationDirPath has no trailing separator, so one is added; for example /opt/q becomes
    // /opt/q/, and an empty path becomes "/".
    if (appDir.empty() || appDir.back() != '/') {
        appDir += '/';
    }
    Run->SetAppDir(appDir);
    WirePages();

    BuildTray();
    // A direct connection: the handler must answer the session manager, by release or cancel,
    // before the signal returns.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &Tfmain::CommitDataRequest,
            Qt::DirectConnection);

    // A tool that cannot be started is reported in the window's error box, which the run does
    // not wait for: an unattended queue goes on to its next stage or job meanwhile.
    TDosCommand::SetErrorHandler([this](const std::string& message) { ShowRunError(message); });

    // Centres the window on the primary screen's available area; with no screen the window keeps
    // its place.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

Tfmain::~Tfmain() {
    // Cleared so that the tool error handler cannot call into a destroyed window.
    TDosCommand::SetErrorHandler(nullptr);
}

void Tfmain::InstallDialogHooks() {
    Dialogs.MessageBox = [this](QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, title, text, buttons, this);
        // exec returns the value of the pressed standard button, which is cast back to its type.
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    Dialogs.Notice = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
        // Created on the heap, modeless and deleted on close, so the caller returns while the box
        // stays open.
        auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    };
    Dialogs.OpenFiles = [this] { return QFileDialog::getOpenFileNames(this); };
    Dialogs.SaveFile = [this] {
        // The dialog asks no question when the chosen file already exists.
        return QFileDialog::getSaveFileName(this, QString(), QString(), QString(), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    Dialogs.SelectFolder = [this](const QString& startFolder) {
        QFileDialog dialog(this, QStringLiteral("Select Directory"), startFolder);
        dialog.setFileMode(QFileDialog::Directory);
        // Read-only: the dialog offers no way to create a folder.
        dialog.setOption(QFileDialog::ReadOnly, true);
        // A cancel, or an accepted dialog with nothing selected, gives the empty name that callers
        // treat as Cancel.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return QString();
        }
        return dialog.selectedFiles().constFirst();
    };
}

void Tfmain::BuildPages() {
    // Every control keeps its place at the opening size and takes its share of the room the
    // window gains; the pages anchor their own controls.
    auto* layout = new AnchorLayout(*this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 8, 315, 337);
    layout->Anchor(PageControl1, anchor::Grows);
    Describe(PageControl1, "Quintaro", "Status, Files, Settings and About pages");
    tStatus = new StatusPage(*layout, PageControl1);
    PageControl1->addTab(tStatus, QStringLiteral("Status"));
    tFiles = new QueuePage(*layout, PageControl1);
    PageControl1->addTab(tFiles, QStringLiteral("Files"));
    tSettings = new SettingsPage(*layout, PageControl1);
    PageControl1->addTab(tSettings, QStringLiteral("Settings"));
    tAbout = new AboutPage(*layout, PageControl1);
    PageControl1->addTab(tAbout, QStringLiteral("About"));
    // The window's smallest size is known from now on, shown or not.
    layout->activate();
    PageControl1->setCurrentWidget(tStatus);
}

void Tfmain::BuildTray() {
    // The default asks Qt at each call, so a notification area that appears later is seen.
    NotificationAreaAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    TrayMessage = [this](const QString& text) {
        // A notification area that came up after the program started gets the icon now.
        if (!TrayIcon1->isVisible()) {
            TrayIcon1->show();
        }
        TrayIcon1->showMessage(QString::fromLatin1(ApplicationTitle), text);
    };
    TrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QString::fromLatin1(ApplicationTitle));
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a single click (Trigger) brings the window back; other activation reasons
                // are ignored.
                if (reason == QSystemTrayIcon::Trigger) {
                    Guarded([this] { TrayIcon1Click(); });
                }
            });
    // Shown now only when a tray exists; TrayMessage and HideToTray show it later once one does.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon1->show();
    }
}

void Tfmain::WirePages() {
    // Start and Stop run through Guarded, so a failure rethrown by RunController::Start ends in an
    // error box.
    connect(tStatus->btnStart, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnStartClick(); }); });
    connect(tStatus->btnStop, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnStopClick(); }); });
    ConnectGuarded(tStatus->Clear1, &Tfmain::Clear1Click);
    ConnectGuarded(tStatus->Showcommandline1, &Tfmain::Showcommandline1Click);
    ConnectGuarded(tStatus->Savelogsas1, &Tfmain::Savelogsas1Click);
    // With "Stop after current job" ticked, the view counts no waiting jobs; otherwise it asks the
    // Files page for its ready jobs.
    tStatus->QueueView->JobsWaiting = [this] {
        return tStatus->chkStopAfterJob->isChecked() ? 0 : tFiles->ReadyJobs();
    };
    // The launcher entry shows the job's bar, not the running tool's percentage, which starts
    // again at every stage.
    connect(tStatus->QueueView, &QueueProgressView::JobProgressed, this,
            [this](int percent) { Desktop->SetLauncherProgress(percent); });

    connect(tFiles->Button1, &QPushButton::clicked, this,
            [this] { Guarded([this] { Button1Click(); }); });
    ConnectGuarded(tFiles->Add1, &Tfmain::Add1Click);
    ConnectGuarded(tFiles->Remove1, &Tfmain::Remove1Click);
    ConnectGuarded(tFiles->Clearfinished1, &Tfmain::Clearfinished1Click);
    ConnectGuarded(tFiles->Clearall1, &Tfmain::Clearall1Click);
    ConnectGuarded(tFiles->ResetallStatus1, &Tfmain::ResetallStatus1Click);
    connect(tFiles, &QueuePage::FilesDropped, this, &Tfmain::HandleDroppedFiles);
}

// ---- Errors and boxes ----

QMessageBox::StandardButton Tfmain::ShowBox(QMessageBox::Icon icon, const QString& title,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons) {
    return Dialogs.MessageBox(icon, title, text, buttons);
}

void Tfmain::ShowError(const std::string& message) {
    // From another thread, the call posts itself to the window's thread with a copy of the message
    // and returns at once.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, message] { ShowError(message); }, Qt::QueuedConnection);
        return;
    }
    ShowBox(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle),
            Local(ErrorBoxText(message)), QMessageBox::Ok);
}

// The same thread hop as ShowError, but shown through Notice, which does not block, so the tool
// error handler returns to the run at once.
void Tfmain::ShowRunError(const std::string& message) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, message] { ShowRunError(message); }, Qt::QueuedConnection);
        return;
    }
    Dialogs.Notice(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle),
                   Local(ErrorBoxText(message)));
}

// A std::exception is reported with its what() text, and anything else as "Unknown error"; nothing
// thrown by the handler goes on into Qt's event dispatch.
void Tfmain::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("Unknown error");
    }
}

void Tfmain::ConnectGuarded(QAction* action, void (Tfmain::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

// ---- The queue ----

void Tfmain::HandleDroppedFiles(const std::vector<std::string>& paths) {
    // QueuePaths adds what it can to the queue and returns the refused paths, which are listed
    // together in one box.
    const std::vector<std::string> refused = QueuePaths(paths, tFiles->Queue());
    if (!refused.empty()) {
        ShowBox(QMessageBox::NoIcon, QString::fromLatin1(ApplicationTitle),
                Local(RefusedFilesText(refused)), QMessageBox::Ok);
    }
}

void Tfmain::Add1Click() {
    std::vector<std::string> chosen;
    // Names are converted with the local file name encoding, since the queue works on std::string
    // paths.
    for (const QString& name : Dialogs.OpenFiles()) {
        chosen.push_back(QFile::encodeName(name).toStdString());
    }
    const std::vector<std::string> refused = tFiles->AddChosenFiles(chosen);
    if (!refused.empty()) {
        ShowBox(QMessageBox::NoIcon, QString::fromLatin1(ApplicationTitle),
                Local(RefusedFilesText(refused)), QMessageBox::Ok);
    }
}

void Tfmain::Remove1Click() {
    tFiles->DeleteQueueRow(tFiles->SelectedQueueRow());
}

void Tfmain::Clearfinished1Click() {
    tFiles->Queue().ClearFinished();
}

void Tfmain::Clearall1Click() {
    tFiles->Queue().ClearAll();
}

void Tfmain::ResetallStatus1Click() {
    tFiles->Queue().ResetAllStatus();
}

void Tfmain::Button1Click() {
    // The dialog opens at the process's current directory; a cancel leaves the output field as it
    // is.
    const QString folder = Dialogs.SelectFolder(QDir::currentPath());
    if (!folder.isEmpty()) {
        tFiles->txtOutput->setText(folder);
    }
}

// ---- The log ----

void Tfmain::Clear1Click() {
    tStatus->ClearLog();
}

void Tfmain::Showcommandline1Click() {
    ShowBox(QMessageBox::NoIcon, QString::fromLatin1(ApplicationTitle), QStringLiteral("in dev..."),
            QMessageBox::Ok);
}

void Tfmain::Savelogsas1Click() {
    const QString name = Dialogs.SaveFile();
    // A cancel writes nothing.
    if (name.isEmpty()) {
        return;
    }
    SaveLinesCrLf(QFile::encodeName(name).toStdString(), tStatus->LogLines());
}

// ---- Start, Stop, closing ----

void Tfmain::btnStartClick() {
    Run->Start();
}

void Tfmain::btnStopClick() {
    Run->RequestStop();
}

void Tfmain::closeEvent(QCloseEvent* event) {
    // During a run, MayClose asks the run to stop and marks a close as pending; the event is
    // ignored, and the window stays until Start closes it again.
    if (!Run->MayClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

// ---- Tray and session ----

void Tfmain::changeEvent(QEvent* event) {
    // Only the change into the minimized state hides the window; the base class still gets every
    // event.
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        HideToTray();
    }
    QWidget::changeEvent(event);
}

void Tfmain::HideToTray() {
    // Without a notification area the window stays minimized, since nothing could bring it back.
    if (!NotificationAreaAvailable()) {
        return;
    }
    // A notification area that came up after the program started gets the icon now.
    if (!TrayIcon1->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon1->show();
    }
    // Hidden once the minimize has completed; the window manager may still be changing state.
    QTimer::singleShot(0, this, [this] {
        // Checked again when the timer fires: a window restored in the meantime is not hidden.
        if (isMinimized()) {
            hide();
        }
    });
}

void Tfmain::TrayIcon1Click() {
    // Only the minimized flag is cleared, so other state such as maximized is kept before the
    // window is shown, raised and activated.
    if (windowState() & Qt::WindowMinimized) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
}

bool Tfmain::ConfirmSessionEnd() {
    return ShowBox(QMessageBox::Question, QStringLiteral("Confirm"),
                   QStringLiteral("Close Windows ?"),
                   QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
}

void Tfmain::AnswerSessionEnd(SessionEndRequest& request) {
    if (!request.AllowsInteraction()) {
        return;  // no question may be asked: the session ends
    }
    // Yes releases the manager so that the session may go on ending; No cancels the end.
    if (ConfirmSessionEnd()) {
        request.Release();
    } else {
        request.Cancel();
    }
}

void Tfmain::CommitDataRequest(QSessionManager& manager) {
    // Adapts QSessionManager to SessionEndRequest, so AnswerSessionEnd needs only these three
    // calls; the reference it holds is valid for this call only.
    struct Request : SessionEndRequest {
        explicit Request(QSessionManager& m) : manager(m) {}
        bool AllowsInteraction() override { return manager.allowsInteraction(); }
        void Release() override { manager.release(); }
        void Cancel() override { manager.cancel(); }
        QSessionManager& manager;
    } request(manager);
    AnswerSessionEnd(request);
}
