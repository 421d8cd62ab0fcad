// A run of the real window, offscreen, with stand-in tools and a private bus: the machine is kept
// awake during the run, the launcher entry shows the running job's bar, a finished queue is told
// to the user, and what was chosen for "When done" happens after its notice, or not at all.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "../app/AppTestSupport.h"
#include "../batch/BatchFixture.h"
#include "PrivateBus.h"
#include "app/DesktopSession.h"
#include "app/WhenDone.h"

namespace {

class RunOnTheDesktop : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(Bus.IsRunning()) << "dbus-daemon could not be started";
        Services = Bus.Connect(QStringLiteral("stand-ins"));
        ASSERT_TRUE(login.Serve(Services));
        ASSERT_TRUE(launcher.Listen(Services));
        Window->Desktop =
            std::make_unique<DesktopSession>(Bus.Connect(QStringLiteral("window-session")),
                                             Bus.Connect(QStringLiteral("window-system")));
        Window->Run->SetAppDir(Tools.AppDir());
        Window->tFiles->txtOutput->setText(QString::fromStdString(Tools.OutputFolder()));
        Window->TrayMessage = [this](const QString& text) {
            TrayMessages.push_back(text.toStdString());
        };
    }

    // The encoding pass shows its percentage and then waits until the test lets it go on, or for
    // half a minute at most, so that a test whose moment never comes fails instead of hanging.
    void HoldTheEncodingPass() {
        Tools.Behave("mencoder.exe",
                     "case \"$*\" in *pass=2*)"
                     " printf 'Pos:  18.8s    470f (42%%) 236.54fps Trem: 0min\\n'; held=0;"
                     " while [ ! -e \"$dir/go\" ] && [ $held -lt 1500 ]; do"
                     " sleep 0.02; held=$((held + 1)); done;; esac");
    }
    void LetTheEncodingPassGoOn() { std::ofstream(Tools.Root() + "/go") << "go"; }

    double LastProgress() const {
        return launcher.Updates.empty()
                   ? -1
                   : launcher.Updates.back().Properties.value("progress").toDouble();
    }
    bool ProgressVisible() const {
        return !launcher.Updates.empty() &&
               launcher.Updates.back().Properties.value("progress-visible").toBool();
    }
    // Held at the encoding pass's 42 %, the job's bar is further on, past the analysis pass, and
    // the launcher says the same.
    bool LauncherShowsTheHeldJobsBar() const {
        const int bar = Window->tStatus->pbJob->value();
        return bar > 42 && LastProgress() == bar / 100.0;
    }

    PrivateBus Bus;
    QDBusConnection Services{QString()};
    LoginStandIn login;
    LauncherListener launcher;
    StandInTools Tools;
    std::vector<std::string> TrayMessages;
};

class WhenTheQueueIsDone : public RunOnTheDesktop {
  protected:
    void SetUp() override {
        RunOnTheDesktop::SetUp();
        ASSERT_TRUE(notifications.Serve(Services));
        Window->WhenDone->SetNoticeMs(300);
    }

    // Queues one more file and chooses what happens when the queue is done.
    void QueueAndChoose(const char* source, WhenDoneAction action) {
        Window->tFiles->AddQueueEntry(Tools.Source(source));
        Window->tStatus->cboWhenDone->setCurrentIndex(static_cast<int>(action));
    }
    // The row shows either the notice and its Cancel, or the choice.
    bool NoticeShown() const {
        const StatusPage& status = *Window->tStatus;
        const QWidget* window = Window.get();
        const bool notice = status.lblWhenDoneNotice->isVisibleTo(window) &&
                            status.btnCancelWhenDone->isVisibleTo(window);
        const bool choice =
            status.lblWhenDone->isVisibleTo(window) && status.cboWhenDone->isVisibleTo(window);
        EXPECT_NE(notice, choice) << "the notice and the choice share the row";
        return notice;
    }
    bool Logged(const std::string& text) const {
        const std::vector<std::string> lines = Window->tStatus->LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return EndsWith(line, "] " + text); });
    }
    // Starts a run, does `whileHeld` while its first job is held in its encoding pass, then lets
    // the run go on to its end.
    void HeldRun(const std::function<void()>& whileHeld) {
        HoldTheEncodingPass();
        WhenDuringRun([this] { return Window->tStatus->pbJob->value() > 42; },
                      [this, whileHeld] {
                          whileHeld();
                          LetTheEncodingPassGoOn();
                      });
        Window->tStatus->btnStart->click();
        std::remove((Tools.Root() + "/go").c_str());
        Tools.Behave("mencoder.exe", "");
    }
    // The id of the latest notification that offers Cancel, 0 before there is one.
    uint CancellableId() const {
        for (size_t n = notifications.Notifications.size(); n > 0; --n) {
            if (notifications.Notifications[n - 1].Actions.contains("cancel")) {
                return static_cast<uint>(n);
            }
        }
        return 0;
    }

    NotificationStandIn notifications;
};

}  // namespace

TEST_F(RunOnTheDesktop, FinishedQueueIsNotifiedAndTheMachineKeptAwakeMeanwhile) {
    NotificationStandIn notifications;
    ASSERT_TRUE(notifications.Serve(Services));
    HoldTheEncodingPass();
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tFiles->AddQueueEntry(Tools.Source("b.avi"));
    Tools.Behave("MP4Box.exe", "case \"$*\" in *b.mp4*) code=1;; esac");  // b fails
    bool heldDuringRun = false;
    bool progressDuringRun = false;
    WhenDuringRun(
        [this] { return Window->Desktop->HoldsSleepInhibitor() && LauncherShowsTheHeldJobsBar(); },
        [&] {
            heldDuringRun = !login.Released(0);
            progressDuringRun = ProgressVisible();
            LetTheEncodingPassGoOn();
        });
    Window->tStatus->btnStart->click();

    EXPECT_EQ(Statuses(), (std::vector<std::string>{"done", "error", ""}));
    EXPECT_TRUE(heldDuringRun);
    EXPECT_TRUE(progressDuringRun);
    ASSERT_EQ(login.Calls.size(), 1u) << "one inhibitor for the whole run";
    EXPECT_EQ(login.Calls[0][0], "sleep:idle");
    EXPECT_EQ(login.Calls[0][3], "block");
    EXPECT_TRUE(Eventually([this] { return login.Released(0); })) << "let go when the run ends";
    ASSERT_TRUE(Eventually([&] { return !notifications.Notifications.empty(); }));
    EXPECT_EQ(notifications.Notifications[0].Summary, "Queue finished: 1 done, 1 failed");
    EXPECT_TRUE(Eventually([this] { return !ProgressVisible(); })) << "the launcher is cleared";
    EXPECT_TRUE(TrayMessages.empty());
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(RunOnTheDesktop, LauncherShowsEachJobsBarWhichNeverGoesBackWithinTheJob) {
    HoldTheEncodingPass();
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tFiles->AddQueueEntry(Tools.Source("b.avi"));
    bool heldShown = false;
    WhenDuringRun([this] { return LauncherShowsTheHeldJobsBar(); },
                  [&] {
                      heldShown = true;
                      LetTheEncodingPassGoOn();
                  });
    Window->tStatus->btnStart->click();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"done", "done", ""}));
    EXPECT_TRUE(heldShown) << "the launcher showed the bar over all stages, not the tool's 42 %";
    ASSERT_TRUE(Eventually([this] { return !ProgressVisible(); }));

    // Every tool starts again from 0 % (the stand-ins print 100 % each), the job's bar only with
    // the next job: the launcher's values, cut where they go back to 0, are the two jobs'.
    std::vector<std::vector<double>> jobs;
    for (const LauncherListener::Update& update : launcher.Updates) {
        if (!update.Properties.value("progress-visible").toBool()) {
            continue;
        }
        const double progress = update.Properties.value("progress").toDouble();
        if (progress == 0 || jobs.empty()) {
            jobs.emplace_back();
        }
        jobs.back().push_back(progress);
    }
    ASSERT_EQ(jobs.size(), 2u);
    for (const std::vector<double>& job : jobs) {
        EXPECT_EQ(job.front(), 0);
        EXPECT_TRUE(std::is_sorted(job.begin(), job.end())) << ::testing::PrintToString(job);
        EXPECT_EQ(job.back(), 1.0) << "a done job ends full";
        EXPECT_GT(job.size(), 3u) << "shown on the way, stage by stage";
    }
}

TEST_F(RunOnTheDesktop, StoppedRunIsNotNotified) {
    NotificationStandIn notifications;
    ASSERT_TRUE(notifications.Serve(Services));
    HoldTheEncodingPass();
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    WhenDuringRun([this] { return Window->Desktop->HoldsSleepInhibitor(); },
                  [this] {
                      Window->tStatus->btnStop->click();
                      LetTheEncodingPassGoOn();
                  });
    Window->tStatus->btnStart->click();

    EXPECT_EQ(Statuses(), (std::vector<std::string>{"ready", ""}));
    EXPECT_TRUE(Eventually([this] { return login.Released(0); }));
    EXPECT_TRUE(Eventually([this] { return !ProgressVisible(); }));
    QTest::qWait(100);
    EXPECT_TRUE(notifications.Notifications.empty());
    EXPECT_TRUE(TrayMessages.empty());
}

TEST_F(RunOnTheDesktop, WithoutANotificationServiceTheTrayTells) {
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->NotificationAreaAvailable = [] { return true; };
    Window->tStatus->btnStart->click();
    ASSERT_TRUE(Eventually([this] { return !TrayMessages.empty(); }));
    EXPECT_EQ(TrayMessages, std::vector<std::string>{"Queue finished: 1 done, 0 failed"});

    // Neither a service nor a notification area: nothing, and no box.
    TrayMessages.clear();
    Window->NotificationAreaAvailable = [] { return false; };
    Window->ResetallStatus1Click();
    Window->tStatus->btnStart->click();
    QTest::qWait(100);
    EXPECT_TRUE(TrayMessages.empty());
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"done", ""}));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(RunOnTheDesktop, WithoutAnyBusTheRunGoesOnAsBefore) {
    Window->Desktop = std::make_unique<DesktopSession>(NoBus(), NoBus());
    Window->NotificationAreaAvailable = [] { return true; };
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tStatus->btnStart->click();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"done", ""}));
    EXPECT_FALSE(Window->Desktop->HoldsSleepInhibitor());
    EXPECT_TRUE(login.Calls.empty());
    ASSERT_TRUE(Eventually([this] { return !TrayMessages.empty(); }));
    EXPECT_EQ(TrayMessages[0], "Queue finished: 1 done, 0 failed");
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(WhenTheQueueIsDone, TheComputerSleepsOrPowersOffAfterTheNoticeAndARefusalIsOnlyLogged) {
    EXPECT_EQ(Window->tStatus->cboWhenDone->currentText(), "Do nothing") << "the default";
    EXPECT_FALSE(NoticeShown());
    struct Case {
        const char* source;
        WhenDoneAction action;
        const char* refusal;
        const char* method;
        const char* notice;
        const char* logged;
    };
    const Case cases[] = {
        {"a.avi", WhenDoneAction::Suspend, "", "Suspend", "Suspending in",
         "When done: suspending the computer."},
        {"b.avi", WhenDoneAction::PowerOff, "", "PowerOff", "Powering off in",
         "When done: powering off the computer."},
        {"c.avi", WhenDoneAction::Suspend, "Interactive authentication required.", "Suspend",
         "Suspending in", "> Suspend was refused: Interactive authentication required."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        login.Actions.clear();
        login.Refusal = QString::fromLatin1(c.refusal);
        QueueAndChoose(c.source, c.action);
        Window->tStatus->btnStart->click();
        ASSERT_EQ(Statuses().end()[-2], "done");

        // The run has just ended: the notice runs, in the window and as a notification.
        EXPECT_TRUE(Window->WhenDone->Pending());
        EXPECT_TRUE(NoticeShown());
        EXPECT_EQ(Window->tStatus->lblWhenDoneNotice->text().toStdString().rfind(c.notice, 0), 0u)
            << Window->tStatus->lblWhenDoneNotice->text().toStdString();
        EXPECT_TRUE(login.Actions.empty()) << "acted before the notice ran out";

        ASSERT_TRUE(Eventually([this] { return !login.Actions.empty(); }));
        EXPECT_EQ(login.Actions[0].first, c.method);
        EXPECT_FALSE(login.Actions[0].second) << "nobody is there to type a password";
        EXPECT_TRUE(Eventually([&] { return Logged(c.logged); }));
        EXPECT_FALSE(NoticeShown());
        EXPECT_EQ(login.Actions.size(), 1u);
    }
    EXPECT_TRUE(CancellableId() > 0);
    EXPECT_TRUE(Window->isEnabled()) << "a refusal is no failure of the window";
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(WhenTheQueueIsDone, NothingHappensAfterCancelStopStopAfterTheJobOrDoNothing) {
    struct Case {
        const char* what;
        std::function<void()> run;  // a run that ends with the notice cancelled or never begun
    };
    // The notification's Cancel needs the notification's id to reach the window first: a long
    // notice for it, which the cancel ends long before.
    const Case cases[] = {
        {"the window's Cancel",
         [this] {
             QueueAndChoose("a.avi", WhenDoneAction::Suspend);
             Window->tStatus->btnStart->click();
             ASSERT_TRUE(NoticeShown());
             Window->tStatus->btnCancelWhenDone->click();
             EXPECT_TRUE(Logged("When done: cancelled."));
         }},
        {"the notification's Cancel",
         [this] {
             Window->WhenDone->SetNoticeMs(60000);
             QueueAndChoose("b.avi", WhenDoneAction::PowerOff);
             Window->tStatus->btnStart->click();
             ASSERT_TRUE(Eventually([this] { return CancellableId() > 0; }));
             // Until the window has the notification's id, a press means nothing to it.
             ASSERT_TRUE(Eventually([this] {
                 notifications.Invoke(CancellableId(), QStringLiteral("cancel"));
                 return !Window->WhenDone->Pending();
             }));
             EXPECT_FALSE(NoticeShown());
             Window->WhenDone->SetNoticeMs(300);
         }},
        {"a new Start",
         [this] {
             QueueAndChoose("c.avi", WhenDoneAction::Suspend);
             Window->tStatus->btnStart->click();
             ASSERT_TRUE(Window->WhenDone->Pending());
             // Someone is at the computer again: the notice is gone while the next run goes on.
             QueueAndChoose("d.avi", WhenDoneAction::Nothing);
             bool pendingDuringRun = true;
             HeldRun([&] { pendingDuringRun = Window->WhenDone->Pending(); });
             EXPECT_FALSE(pendingDuringRun);
             EXPECT_TRUE(Logged("When done: cancelled."));
         }},
        {"Stop",
         [this] {
             QueueAndChoose("e.avi", WhenDoneAction::Suspend);
             HeldRun([this] { Window->tStatus->btnStop->click(); });
             EXPECT_EQ(Statuses().end()[-2], "ready");
             Window->tFiles->DeleteQueueRow(Window->tFiles->QueueRowCount() - 2);
         }},
        {"Stop after current job",
         [this] {
             // Chosen while the first of two jobs runs: the second stays ready.
             QueueAndChoose("f.avi", WhenDoneAction::Suspend);
             QueueAndChoose("g.avi", WhenDoneAction::Suspend);
             HeldRun([this] { Window->tStatus->chkStopAfterJob->setChecked(true); });
             EXPECT_EQ(Statuses().end()[-2], "ready");
             EXPECT_EQ(Statuses().end()[-3], "done");
             Window->tFiles->DeleteQueueRow(Window->tFiles->QueueRowCount() - 2);
         }},
        {"Do nothing",
         [this] {
             QueueAndChoose("h.avi", WhenDoneAction::Nothing);
             Window->tStatus->btnStart->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        EXPECT_FALSE(Window->WhenDone->Pending());
        EXPECT_FALSE(NoticeShown());
        EXPECT_EQ(Statuses().end()[-2], "done");
    }
    // Nothing happening can only be seen by waiting: well past every notice.
    QTest::qWait(1500);
    EXPECT_TRUE(login.Actions.empty());
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(WhenTheQueueIsDone, QuitClosesTheWindowAsCloseDoesAndEndsTheProgramEvenFromTheTray) {
    // A window hidden to the tray that is closed would leave the program running without it.
    for (const bool inTheTray : {false, true}) {
        SCOPED_TRACE(inTheTray ? "hidden to the tray" : "shown");
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        if (inTheTray) {
            Window->hide();
        }
        QueueAndChoose(inTheTray ? "b.avi" : "a.avi", WhenDoneAction::Quit);
        Window->tStatus->btnStart->click();
        EXPECT_EQ(Window->isVisible(), !inTheTray) << "not before the notice has run out";
        EXPECT_EQ(Window->tStatus->lblWhenDoneNotice->text().toStdString().rfind("Quitting in", 0),
                  0u);
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        giveUp.start(30000);
        EXPECT_EQ(QApplication::exec(), 0) << "the program ended";
        EXPECT_FALSE(Window->isVisible());
    }
    EXPECT_TRUE(login.Actions.empty());
}
