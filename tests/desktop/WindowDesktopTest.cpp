// A run of the real window, offscreen, with stand-in tools and a private bus: the machine is kept
// awake during the run, the launcher entry shows the running job's bar, and a finished queue is
// told to the user.
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "../app/AppTestSupport.h"
#include "../batch/BatchFixture.h"
#include "PrivateBus.h"
#include "app/DesktopSession.h"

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
        // Only the call whose arguments contain pass=2 is held; the other passes run as usual. It
        // polls 1500 times at 0.02 s, which is 30 s.
        Tools.Behave("mencoder.exe",
                     "case \"$*\" in *pass=2*)"
                     " printf 'Pos:  18.8s    470f (42%%) 236.54fps Trem: 0min\\n'; held=0;"
                     " while [ ! -e \"$dir/go\" ] && [ $held -lt 1500 ]; do"
                     " sleep 0.02; held=$((held + 1)); done;; esac");
    }
    // Creates the file that the held pass is polling for.
    void LetTheEncodingPassGoOn() { std::ofstream(Tools.Root() + "/go") << "go"; }

    // Returns -1 when there are no updates, which no bar value can equal.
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
        // The bar is a whole percentage and the launcher gets a fraction, so a bar of 57 must
        // match exactly 0.57.
        return bar > 42 && LastProgress() == bar / 100.0;
    }

    PrivateBus Bus;
    QDBusConnection Services{QString()};
    LoginStandIn login;
    LauncherListener launcher;
    StandInTools Tools;
    std::vector<std::string> TrayMessages;
};

}  // namespace

TEST_F(RunOnTheDesktop, FinishedQueueIsNotifiedAndTheMachineKeptAwakeMeanwhile) {
    NotificationStandIn notifications;
    ASSERT_TRUE(notifications.Serve(Services));
    HoldTheEncodingPass();
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tFiles->AddQueueEntry(Tools.Source("b.avi"));
    // MP4Box fails only for b's output, so the first job succeeds and the second fails.
    Tools.Behave("MP4Box.exe", "case \"$*\" in *b.mp4*) code=1;; esac");  // b fails
    bool heldDuringRun = false;
    bool progressDuringRun = false;
    // The checks are made during the run, once the inhibitor is held and the launcher shows the
    // held bar; only then is the held pass let go, so the run can finish.
    WhenDuringRun(
        [this] { return Window->Desktop->HoldsSleepInhibitor() && LauncherShowsTheHeldJobsBar(); },
        [&] {
            // Released(0) is still false while the run's first inhibitor is held.
            heldDuringRun = !login.Released(0);
            progressDuringRun = ProgressVisible();
            LetTheEncodingPassGoOn();
        });
    Window->tStatus->btnStart->click();

    EXPECT_EQ(Statuses(), (std::vector<std::string>{"done", "error", ""}));
    EXPECT_TRUE(heldDuringRun);
    EXPECT_TRUE(progressDuringRun);
    ASSERT_EQ(login.Calls.size(), 1u) << "one inhibitor for the whole run";
    // Index 0 is the inhibitor's what and index 3 is its mode, following logind's Inhibit
    // arguments.
    EXPECT_EQ(login.Calls[0][0], "sleep:idle");
    EXPECT_EQ(login.Calls[0][3], "block");
    EXPECT_TRUE(Eventually([this] { return login.Released(0); })) << "let go when the run ends";
    ASSERT_TRUE(Eventually([&] { return !notifications.Notifications.empty(); }));
    EXPECT_EQ(notifications.Notifications[0].Summary, "Queue finished: 1 done, 1 failed");
    EXPECT_TRUE(Eventually([this] { return !ProgressVisible(); })) << "the launcher is cleared";
    // With a notification service, the tray is not used and no box is shown.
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
    // Hidden updates are skipped; a value of 0, or the first visible value, starts a new job's
    // series.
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
        // More than three values shows that the bar moved at each stage and did not jump from 0 to
        // full.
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
                      // Stop is pressed while the pass is held, then the pass is let go so that
                      // the tool can end.
                      Window->tStatus->btnStop->click();
                      LetTheEncodingPassGoOn();
                  });
    Window->tStatus->btnStart->click();

    EXPECT_EQ(Statuses(), (std::vector<std::string>{"ready", ""}));
    EXPECT_TRUE(Eventually([this] { return login.Released(0); }));
    EXPECT_TRUE(Eventually([this] { return !ProgressVisible(); }));
    // Gives a late notification time to arrive before its absence is checked.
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
    // Resets the statuses so that the same entry runs again.
    Window->ResetallStatus1Click();
    Window->tStatus->btnStart->click();
    QTest::qWait(100);
    EXPECT_TRUE(TrayMessages.empty());
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"done", ""}));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(RunOnTheDesktop, WithoutAnyBusTheRunGoesOnAsBefore) {
    // Without any bus, no inhibitor is taken and logind is never called, yet the tray message
    // still comes.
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
