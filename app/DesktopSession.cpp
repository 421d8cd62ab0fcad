/*
 * Sends the program's requests to desktop services over D-Bus: plain and cancellable
 * notifications, a logind sleep inhibitor, launcher progress, and suspend or power-off. The buses
 * are fetched on first use and cached in optionals, or given to the constructor. Each method call
 * is asynchronous with a 10 s timeout, watched by a QDBusPendingCallWatcher owned by this object,
 * and its result is handled on this object's thread. Two counters, inhibitRequest_ and
 * cancellableRequest_, go up with each new request or release, so a reply that arrives late is
 * recognized as stale and dropped or closed.
 */
#include "app/DesktopSession.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "app/ApplicationId.h"

namespace {

// D-Bus's own default is 25 s; a service that has not answered by then is not coming.
constexpr int kCallTimeoutMs = 10000;

QString LauncherEntryUri() {
    return QStringLiteral("application://") + ApplicationId() + QStringLiteral(".desktop");
}

}  // namespace

// Both optionals stay empty, so the real buses are fetched on first use.
DesktopSession::DesktopSession(QObject* parent) : QObject(parent) {}

// The given connections fill the optionals, so they are never replaced. If one is not connected,
// every request on that bus sees a missing bus.
DesktopSession::DesktopSession(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                               QObject* parent)
    : QObject(parent), sessionBus_(sessionBus), systemBus_(systemBus) {}

// Hides the launcher progress. No signal goes out if it was never shown, because -1 is already the
// stored value.
DesktopSession::~DesktopSession() {
    SetLauncherProgress(-1);
}

// Fetches the session bus once and caches it; the connection returned is a copy of the cached one.
QDBusConnection DesktopSession::SessionBus() {
    if (!sessionBus_) {
        sessionBus_ = QDBusConnection::sessionBus();
    }
    return *sessionBus_;
}

QDBusConnection DesktopSession::SystemBus() {
    if (!systemBus_) {
        systemBus_ = QDBusConnection::systemBus();
    }
    return *systemBus_;
}

void DesktopSession::Notify(const QString& summary, std::function<void()> fallback) {
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        // The fallback is queued even on this immediate failure, so it always runs after Notify
        // has returned, as it does when the service answers with an error. Both paths call
        // fallback without a check, so it must hold a callable.
        QMetaObject::invokeMethod(
            this, [fallback] { fallback(); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), ApplicationId());
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));  // normal
    // Arguments in the order of the Notify method: app name, replaces-id 0 (a new notification),
    // icon name, summary, empty body, no actions, hints, and timeout -1 (the server's default).
    call << QStringLiteral("Quintaro") << 0u << ApplicationId() << summary << QString()
         << QStringList() << hints << -1;
    // The watcher is owned by this object, so if this object is destroyed first, the watcher goes
    // with it and the lambda never runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [fallback](QDBusPendingCallWatcher* finished) {
                // An error covers both a missing service and the 10 s timeout.
                if (finished->isError()) {
                    fallback();
                }
                finished->deleteLater();
            });
}

void DesktopSession::InhibitSleep(const QString& why) {
    if (sleepWanted_) {
        return;
    }
    // Set before the bus check, so with no system bus a second call still returns early until
    // ReleaseSleep.
    sleepWanted_ = true;
    // Example: a request gets number 1, then ReleaseSleep raises the counter to 2; when the reply
    // for 1 arrives, it no longer matches and is dropped.
    const unsigned request = ++inhibitRequest_;
    QDBusConnection bus = SystemBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The arguments are what to inhibit, who asks, why, and the mode "block".
    call << QStringLiteral("sleep:idle") << QStringLiteral("Quintaro") << why
         << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                // An answer to a request released meanwhile is dropped, and its descriptor
                // closed with it.
                if (!reply.isError() && request == inhibitRequest_ && sleepWanted_) {
                    sleepInhibitor_ = reply.value();
                }
                finished->deleteLater();
            });
}

// Can be called when nothing is held. Raising the counter makes any reply still pending stale.
void DesktopSession::ReleaseSleep() {
    sleepWanted_ = false;
    ++inhibitRequest_;
    // The inhibitor ends when its last descriptor is closed.
    sleepInhibitor_ = QDBusUnixFileDescriptor();
}

bool DesktopSession::HoldsSleepInhibitor() const {
    return sleepInhibitor_.isValid();
}

// Clamps the value: -7 becomes -1, 140 becomes 100, and 55 is sent as progress 0.55.
void DesktopSession::SetLauncherProgress(int percent) {
    if (percent < 0) {
        percent = -1;
    }
    if (percent > 100) {
        percent = 100;
    }
    if (percent == launcherPercent_) {
        return;
    }
    // Stored before the bus check, so with no bus the value still counts as sent, and repeating it
    // sends nothing.
    launcherPercent_ = percent;
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // The object path is built from the application id with its dots turned into slashes:
    // "org.example.App" gives "/org/example/App/LauncherEntry".
    QDBusMessage update = QDBusMessage::createSignal(
        QLatin1Char('/') + ApplicationId().replace(QLatin1Char('.'), QLatin1Char('/')) +
            QStringLiteral("/LauncherEntry"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    // When hidden, the progress is sent as 0.0 and progress-visible as false.
    properties.insert(QStringLiteral("progress"), percent < 0 ? 0.0 : percent / 100.0);
    properties.insert(QStringLiteral("progress-visible"), percent >= 0);
    update << LauncherEntryUri() << properties;
    // A signal expects no reply, so nothing watches it.
    bus.send(update);
}

void DesktopSession::NotifyCancellable(const QString& summary, const QString& body, int timeoutMs,
                                       std::function<void()> onCancel) {
    // Closing first matters: CloseCancellable clears onCancel_, so doing it after the move would
    // drop the new callback.
    CloseCancellable();
    onCancel_ = std::move(onCancel);
    const unsigned request = ++cancellableRequest_;
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Subscribes once. If either connect fails, the flag stays false and both are tried again on
    // the next call.
    if (!listeningForActions_) {
        const QString service = QStringLiteral("org.freedesktop.Notifications");
        const QString path = QStringLiteral("/org/freedesktop/Notifications");
        listeningForActions_ =
            bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                        SLOT(NotificationAction(uint, QString))) &&
            bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                        SLOT(NotificationClosed(uint, uint)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), ApplicationId());
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));  // critical: stays
    // The actions list pairs the key "cancel", which ActionInvoked reports, with the label
    // "Cancel", which the user sees.
    call << QStringLiteral("Quintaro") << 0u << ApplicationId() << summary << body
         << QStringList{QStringLiteral("cancel"), QStringLiteral("Cancel")} << hints << timeoutMs;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (!reply.isError()) {
                    if (request == cancellableRequest_) {
                        // This id is what NotificationAction and NotificationClosed compare
                        // incoming signals against.
                        cancellableId_ = reply.value();
                    } else {
                        // Closed before the service answered: close what it shows now.
                        QDBusMessage close = QDBusMessage::createMethodCall(
                            QStringLiteral("org.freedesktop.Notifications"),
                            QStringLiteral("/org/freedesktop/Notifications"),
                            QStringLiteral("org.freedesktop.Notifications"),
                            QStringLiteral("CloseNotification"));
                        close << reply.value();
                        SessionBus().asyncCall(close, kCallTimeoutMs);
                    }
                }
                finished->deleteLater();
            });
}

// Raising the counter makes a reply still pending close its own notification when it arrives. An
// id of 0 means no notification is known to be shown.
void DesktopSession::CloseCancellable() {
    ++cancellableRequest_;
    onCancel_ = nullptr;
    const uint id = cancellableId_;
    cancellableId_ = 0;
    if (id == 0) {
        return;
    }
    QDBusMessage close = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("CloseNotification"));
    close << id;
    SessionBus().asyncCall(close, kCallTimeoutMs);
}

void DesktopSession::NotificationAction(uint id, const QString& action) {
    // The service sends these signals for other programs' notifications too, so only this
    // notification's "cancel" is acted on.
    if (id == 0 || id != cancellableId_ || action != QLatin1String("cancel")) {
        return;
    }
    cancellableId_ = 0;
    // The callback is moved out before it is called, so it runs at most once, and a callback that
    // starts a new cancellable notification keeps its new onCancel_.
    std::function<void()> onCancel = std::move(onCancel_);
    onCancel_ = nullptr;
    if (onCancel) {
        onCancel();
    }
}

// The reason is ignored. Clearing the id means a later CloseCancellable sends nothing.
void DesktopSession::NotificationClosed(uint id, uint) {
    if (id != 0 && id == cancellableId_) {
        cancellableId_ = 0;  // gone; the window's own notice still offers Cancel
    }
}

void DesktopSession::Suspend(std::function<void(const QString&)> onRefused) {
    CallLogin(QStringLiteral("Suspend"), std::move(onRefused));
}

void DesktopSession::PowerOff(std::function<void(const QString&)> onRefused) {
    CallLogin(QStringLiteral("PowerOff"), std::move(onRefused));
}

void DesktopSession::CallLogin(const QString& method,
                               std::function<void(const QString&)> onRefused) {
    QDBusConnection bus = SystemBus();
    if (!bus.isConnected()) {
        // Queued, like Notify's fallback, so onRefused never runs inside the call. Both paths call
        // it without a check.
        QMetaObject::invokeMethod(
            this, [onRefused] { onRefused(QStringLiteral("no system bus")); },
            Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), method);
    call << false;  // not interactive
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [onRefused](QDBusPendingCallWatcher* finished) {
                if (finished->isError()) {
                    // The D-Bus error message, for example logind's refusal, becomes the reason.
                    onRefused(finished->error().message());
                }
                finished->deleteLater();
            });
}
