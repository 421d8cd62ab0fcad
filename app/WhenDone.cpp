/*
 * Runs the countdown between a finished queue and the chosen end action. Begin starts a
 * single-shot deadline timer and a one-second ticker, posts a cancellable desktop notification
 * whose cancel button calls Cancel, and emits the notice text. Tick re-emits the shrinking text
 * each second. When the deadline fires, Act clears the state through Withdraw and then quits,
 * suspends or powers off. The pending state lives in action_ alone, with Nothing meaning no notice
 * runs, so every path that ends a notice goes through Withdraw; the session is fetched afresh
 * through session_ on each use.
 */
#include "app/WhenDone.h"

#include <QtGlobal>
#include <utility>

#include "app/DesktopSession.h"

namespace {

// The word that starts the notice text, e.g. Suspend gives "Suspending"; Nothing falls through to
// an empty string.
QString Doing(WhenDoneAction action) {
    switch (action) {
        case WhenDoneAction::Quit:
            return QStringLiteral("Quitting");
        case WhenDoneAction::Suspend:
            return QStringLiteral("Suspending");
        case WhenDoneAction::PowerOff:
            return QStringLiteral("Powering off");
        case WhenDoneAction::Nothing:
            break;
    }
    return {};
}

}  // namespace

// Position matters: a list index maps to WhenDoneAction by order, so index 2 is Suspend. The list
// is built once, on the first call.
const QStringList& WhenDoneItems() {
    static const QStringList items{QStringLiteral("Do nothing"), QStringLiteral("Quit"),
                                   QStringLiteral("Suspend"), QStringLiteral("Power off")};
    return items;
}

// The lambda captures the reference, so the session passed here must outlive the notice.
WhenDoneNotice::WhenDoneNotice(DesktopSession& session, QObject* parent)
    : WhenDoneNotice([&session]() -> DesktopSession& { return session; }, parent) {}

WhenDoneNotice::WhenDoneNotice(std::function<DesktopSession&()> session, QObject* parent)
    : QObject(parent), session_(std::move(session)) {
    // Single-shot so the action runs once per Begin, while the ticker repeats every 1000 ms to
    // refresh the countdown.
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &WhenDoneNotice::Act);
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &WhenDoneNotice::Tick);
}

// An idle notice makes no call on the session at all.
WhenDoneNotice::~WhenDoneNotice() {
    if (Pending()) {
        session_().CloseCancellable();
    }
}

void WhenDoneNotice::Begin(WhenDoneAction action) {
    // Withdrawing first makes a second Begin replace a running notice instead of posting a second
    // notification; Begin with Nothing therefore just ends any notice.
    Withdraw();
    if (action == WhenDoneAction::Nothing) {
        return;
    }
    action_ = action;
    // The timers start before NoticeText reads remainingTime, so a 60000 ms notice reads "Quitting
    // in 60 s." at once.
    deadline_.start(noticeMs_);
    ticker_.start();
    const QString text = NoticeText();
    // The cancel callback captures this, which is why every end of the notice, destruction
    // included, closes the notification.
    session_().NotifyCancellable(QStringLiteral("Queue finished"), text, noticeMs_,
                                 [this] { Cancel(); });
    emit NoticeChanged(text);
}

void WhenDoneNotice::Cancel() {
    if (!Pending()) {
        return;
    }
    Withdraw();
    emit Logged(QStringLiteral("When done: cancelled."));
}

void WhenDoneNotice::Withdraw() {
    if (!Pending()) {
        return;
    }
    // action_ is cleared first, so Pending is already false if closing the notification calls back
    // into Cancel, which then returns at once.
    action_ = WhenDoneAction::Nothing;
    deadline_.stop();
    ticker_.stop();
    session_().CloseCancellable();
    emit NoticeChanged(QString());
}

QString WhenDoneNotice::NoticeText() const {
    if (!Pending()) {
        return {};
    }
    const int ms = deadline_.isActive() ? deadline_.remainingTime() : 0;
    // Rounds up to whole seconds: 1 ms or 1000 ms left shows 1 s, 1001 ms shows 2 s; qMax keeps a
    // negative value from showing below zero.
    const int seconds = qMax(0, (ms + 999) / 1000);
    return QStringLiteral("%1 in %2 s.").arg(Doing(action_)).arg(seconds);
}

void WhenDoneNotice::Tick() {
    emit NoticeChanged(NoticeText());
}

void WhenDoneNotice::Act() {
    // Copied before Withdraw resets action_ to Nothing, since switching on action_ afterwards
    // would always do nothing.
    const WhenDoneAction action = action_;
    Withdraw();
    // Makes one callback per action for the session, which logs a refusal with the action's name
    // and the reason given, e.g. "> Suspend was refused: " followed by the reason.
    auto refused = [this](const QString& what) {
        return [this, what](const QString& why) {
            emit Logged(QStringLiteral("> %1 was refused: %2").arg(what, why));
        };
    };
    switch (action) {
        case WhenDoneAction::Quit:
            // Quit is left to whoever handles the signal; no session call is made.
            emit QuitRequested();
            break;
        case WhenDoneAction::Suspend:
            emit Logged(QStringLiteral("When done: suspending the computer."));
            session_().Suspend(refused(QStringLiteral("Suspend")));
            break;
        case WhenDoneAction::PowerOff:
            emit Logged(QStringLiteral("When done: powering off the computer."));
            session_().PowerOff(refused(QStringLiteral("Power off")));
            break;
        case WhenDoneAction::Nothing:
            break;
    }
}
