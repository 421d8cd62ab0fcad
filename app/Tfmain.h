#pragma once

#include <QMessageBox>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/RunController.h"
#include "app/WindowWidgets.h"
#include "app/pages/AboutPage.h"
#include "app/pages/QueuePage.h"
#include "app/pages/SettingsPage.h"
#include "app/pages/StatusPage.h"

class DesktopSession;
class QAction;
class QSessionManager;
class QSystemTrayIcon;
class QTabWidget;

// The one window of the program: its four pages (each owns its controls), the run of the queue
// (Run), the tray icon, the end of the desktop session and the error boxes. The window wires
// them together; the handlers keep the names of the controls they serve. Everything here runs on
// the window's thread; only ShowError may be called from another thread.
class Tfmain : public QWidget {
    Q_OBJECT

  public:
    explicit Tfmain(QWidget* parent = nullptr);
    ~Tfmain() override;

    // Every modal box and dialog of the window goes through these hooks. Each starts out showing
    // the real box or dialog; a test replaces it to answer at once, so none is left waiting.
    struct DialogHooks {
        // A message box: returns the button pressed.
        std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString& title,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons)>
            MessageBox;
        // A box that does not wait for its answer: the caller goes on while it is open.
        std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text)>
            Notice;
        // OpenDialog1 (several existing files). An empty list is Cancel.
        std::function<QStringList()> OpenFiles;
        // SaveDialog1 (no filter, no overwrite question). An empty name is Cancel.
        std::function<QString()> SaveFile;
        // "Select Directory", opening at startFolder. An empty name is Cancel.
        std::function<QString(const QString& startFolder)> SelectFolder;
    };
    DialogHooks Dialogs;

    // Whether the desktop has a notification area now; without one, minimizing never hides the
    // window, as it could not be brought back. Tests replace it.
    std::function<bool()> NotificationAreaAvailable;

    // The desktop's services: notifications, the sleep inhibitor, the launcher entry's progress.
    // Tests give it buses of their own.
    std::unique_ptr<DesktopSession> Desktop;
    // The tray icon's message, shown where the desktop has no notification service.
    std::function<void(const QString& text)> TrayMessage;

    // Shows the window in front, from the tray or from under other windows.
    void BringToFront() { TrayIcon1Click(); }

    // The general error report: an error box titled with the application title. Safe to call
    // from any thread; from another thread it is shown later on the window's thread.
    void ShowError(const std::string& message);
    // The same box for a tool that could not be started, shown without waiting for it to be
    // closed.
    void ShowRunError(const std::string& message);
    // "Close Windows ?": true when the session may end.
    bool ConfirmSessionEnd();
    // What the answer to the end of the session needs of the session manager.
    struct SessionEndRequest {
        virtual ~SessionEndRequest() = default;
        virtual bool AllowsInteraction() = 0;
        virtual void Release() = 0;
        virtual void Cancel() = 0;
    };
    // Asks "Close Windows ?" when a question may be asked, and cancels the end on No.
    void AnswerSessionEnd(SessionEndRequest& request);

    // Queues what it can of one drop; refused files give one message box at the end.
    void HandleDroppedFiles(const std::vector<std::string>& paths);

    // The pages, named as their object names, and the tray icon.
    QTabWidget* PageControl1 = nullptr;
    StatusPage* tStatus = nullptr;
    QueuePage* tFiles = nullptr;
    SettingsPage* tSettings = nullptr;
    AboutPage* tAbout = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;

    // The run of the queue: started, stopped and closed from here.
    std::unique_ptr<RunController> Run;

  public slots:
    void btnStartClick();
    void btnStopClick();
    void Button1Click();
    void Add1Click();
    void Remove1Click();
    void Clearfinished1Click();
    void Clearall1Click();
    void ResetallStatus1Click();
    void Clear1Click();
    void Showcommandline1Click();
    void Savelogsas1Click();
    void HideToTray();
    void TrayIcon1Click();
    // The desktop session is about to end: asks "Close Windows ?" and cancels on No.
    void CommitDataRequest(QSessionManager& manager);

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QMessageBox::StandardButton ShowBox(QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons);
    // Runs a handler started from the window; a failure that escapes it goes to ShowError.
    void Guarded(const std::function<void()>& handler);
    void ConnectGuarded(QAction* action, void (Tfmain::*handler)());
    void InstallDialogHooks();
    // The four pages in PageControl1, anchored to the window's layout.
    void BuildPages();
    void BuildTray();
    // The pages' buttons and menus to the handlers, the queue's drops, the job bar to the
    // launcher entry.
    void WirePages();
};
