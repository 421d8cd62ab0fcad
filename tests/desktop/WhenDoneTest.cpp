// "When done": the action after a queue finished, against stand-ins for logind and the
// notification service on a private bus.
#include "app/WhenDone.h"

#include "../app/AppTestSupport.h"
#include "PrivateBus.h"
#include "app/DesktopSession.h"

namespace {

class WhenDone : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Bus.IsRunning()) << "dbus-daemon could not be started";
        Services = Bus.Connect(QStringLiteral("stand-ins"));
        ASSERT_TRUE(Notifications.Serve(Services));
        ASSERT_TRUE(Login.Serve(Services));
        Desktop = std::make_unique<DesktopSession>(Bus.Connect(QStringLiteral("program-session")),
                                                   Bus.Connect(QStringLiteral("program-system")));
        Notice = std::make_unique<WhenDoneNotice>(*Desktop);
        QObject::connect(Notice.get(), &WhenDoneNotice::Logged,
                         [this](const QString& line) { Log.push_back(line.toStdString()); });
        QObject::connect(Notice.get(), &WhenDoneNotice::QuitRequested, [this] { ++Quits; });
    }

    PrivateBus Bus;
    QDBusConnection Services{QString()};
    NotificationStandIn Notifications;
    LoginStandIn Login;
    std::unique_ptr<DesktopSession> Desktop;
    std::unique_ptr<WhenDoneNotice> Notice;
    std::vector<std::string> Log;
    int Quits = 0;
};

}  // namespace

TEST_F(WhenDone, ActsOnlyAfterItsNoticeAndThenAsksLogindWithoutAskingForAPassword) {
    struct Case {
        WhenDoneAction action;
        const char* method;
        const char* notice;
    };
    const Case cases[] = {{WhenDoneAction::Suspend, "Suspend", "Suspending in"},
                          {WhenDoneAction::PowerOff, "PowerOff", "Powering off in"}};
    // Each case clears both records first, so that index 0 always refers to this case's
    // notification and logind call.
    for (const Case& c : cases) {
        Login.Actions.clear();
        Notifications.Notifications.clear();
        // A notice of 1500 ms leaves time to check the pending state and the notification before
        // anything is done.
        Notice->SetNoticeMs(1500);
        Notice->Begin(c.action);
        EXPECT_TRUE(Notice->Pending());
        // An rfind at position 0 that returns 0 means the text starts with the expected words,
        // e.g. "Suspending in" followed by the time left.
        EXPECT_EQ(Notice->NoticeText().toStdString().rfind(c.notice, 0), 0u)
            << Notice->NoticeText().toStdString();
        ASSERT_TRUE(Eventually([&] { return !Notifications.Notifications.empty(); }));
        EXPECT_EQ(Notifications.Notifications[0].Summary, "Queue finished");
        EXPECT_TRUE(Notifications.Notifications[0].Actions.contains("cancel"));
        EXPECT_TRUE(Login.Actions.empty()) << "acted before the notice ran out";

        ASSERT_TRUE(Eventually([&] { return !Login.Actions.empty(); })) << c.method;
        EXPECT_EQ(Login.Actions[0].first, c.method);
        // The second value of each recorded call is its flag for interactive authorization, which
        // must be false so that no password dialog can appear.
        EXPECT_FALSE(Login.Actions[0].second);
        EXPECT_FALSE(Notice->Pending());
    }
    // Suspend and PowerOff go to logind, never to the window.
    EXPECT_EQ(Quits, 0);
}

TEST_F(WhenDone, CancelFromTheWindowOrTheNotificationMeansNothingHappens) {
    Notice->SetNoticeMs(1000);
    Notice->Begin(WhenDoneAction::Suspend);
    // Cancelled at once, well before the 1000 ms notice runs out.
    Notice->Cancel();
    EXPECT_FALSE(Notice->Pending());
    EXPECT_EQ(Notice->NoticeText(), "");

    Notice->Begin(WhenDoneAction::PowerOff);
    // Two notifications, because the cancelled Suspend had already shown one.
    ASSERT_TRUE(Eventually([&] { return Notifications.Notifications.size() == 2; }));
    // The user presses Cancel there; until the program has the notification's id, the press
    // means nothing to it, so press until it does.
    ASSERT_TRUE(Eventually([&] {
        Notifications.Invoke(2, QStringLiteral("cancel"));
        return !Notice->Pending();
    }));
    EXPECT_NE(std::find(Log.begin(), Log.end(), "When done: cancelled."), Log.end());

    // Nothing happening can only be seen by waiting: well past both notices.
    QTest::qWait(2500);
    // 2500 ms is past both 1000 ms notices, so a call to logind would have been recorded by now.
    EXPECT_TRUE(Login.Actions.empty());
}

TEST_F(WhenDone, DoNothingDoesNothingAndQuitAsksTheWindowToClose) {
    Notice->SetNoticeMs(300);
    Notice->Begin(WhenDoneAction::Nothing);
    // Nothing gives no notice at all, so nothing is ever pending.
    EXPECT_FALSE(Notice->Pending());
    Notice->Begin(WhenDoneAction::Quit);
    ASSERT_TRUE(Eventually([&] { return Quits == 1; }));
    // Quit reaches the window as a request and never calls logind.
    EXPECT_TRUE(Login.Actions.empty());
}

TEST_F(WhenDone, ARefusalIsLoggedNotFatal) {
    Login.Refusal = QStringLiteral("Interactive authentication required.");
    Notice->SetNoticeMs(100);
    Notice->Begin(WhenDoneAction::Suspend);
    ASSERT_TRUE(Eventually([&] {
        return std::find(Log.begin(), Log.end(),
                         "> Suspend was refused: Interactive authentication required.") !=
               Log.end();
    }));
}
