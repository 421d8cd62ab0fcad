#include "PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>

namespace {

// A session bus with no service directories: nothing of the machine's is started on it.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

// Each early return leaves address_ empty, which is what IsRunning reports as false.
PrivateBus::PrivateBus() {
    if (!dir_.isValid()) {
        return;
    }
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    // %1 becomes the temporary folder, so the daemon's socket is made there and goes away with it.
    file.write(QString::fromLatin1(kConfig).arg(dir_.path()).toUtf8());
    file.close();
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                          QStringLiteral("--print-address")});
    // As root it says it could not raise its descriptor limit, which a test bus does not need.
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) {
        return;
    }
    QByteArray printed;
    QElapsedTimer waited;
    waited.start();
    // --print-address writes the address followed by a line end. Output is gathered in waits of up
    // to 1 s until that line end arrives or 10 s have passed.
    while (!printed.contains('\n') && waited.elapsed() < 10000) {
        daemon_.waitForReadyRead(1000);
        printed += daemon_.readAllStandardOutput();
    }
    address_ = QString::fromUtf8(printed.left(printed.indexOf('\n')).trimmed());
}

PrivateBus::~PrivateBus() {
    // Qt keeps named connections until they are disconnected. Dropping them here, before the
    // daemon dies, lets a later bus hand out the same names anew.
    for (const QString& name : connections_) {
        QDBusConnection::disconnectFromBus(name);
    }
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
}

QDBusConnection PrivateBus::Connect(const QString& name) {
    // Recorded for the destructor. connectToBus returns an existing connection when the name is
    // already in use.
    connections_ << name;
    return QDBusConnection::connectToBus(address_, name);
}

QDBusConnection NoBus() {
    // The socket path lies in a folder that does not exist, so the connection never connects.
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quintaro-no-bus"),
                                         QStringLiteral("no-bus"));
}

bool NotificationStandIn::Serve(QDBusConnection connection) {
    // Kept so that Invoke can send on the same connection; before Serve it is an unconnected
    // default.
    connection_ = connection;
    return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                     QDBusConnection::ExportAllSlots) &&
           connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint NotificationStandIn::Notify(const QString& app, uint, const QString& icon,
                                 const QString& summary, const QString& body,
                                 const QStringList& actions, const QVariantMap& hints,
                                 int timeout) {
    // The id returned is the notification's 1-based position, so the first gets 1. replacesId is
    // ignored, so every call adds an entry.
    Notifications.push_back({app, icon, summary, body, hints, timeout, actions});
    return static_cast<uint>(Notifications.size());
}

void NotificationStandIn::CloseNotification(uint id) {
    Closed.push_back(id);
}

void NotificationStandIn::Invoke(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << action;
    // Sent from the service's object path and interface, as the program expects an ActionInvoked
    // to come.
    connection_.send(signal);
}

LoginStandIn::~LoginStandIn() {
    for (int fd : readEnds_) {
        close(fd);
    }
}

bool LoginStandIn::Serve(QDBusConnection connection) {
    return connection.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                     QDBusConnection::ExportAllSlots) &&
           connection.registerService(QStringLiteral("org.freedesktop.login1"));
}

QDBusUnixFileDescriptor LoginStandIn::Inhibit(const QString& what, const QString& who,
                                              const QString& why, const QString& mode) {
    Calls.push_back({what, who, why, mode});
    int ends[2];
    // O_CLOEXEC keeps processes started during a test from inheriting the ends. An inherited write
    // end would keep Released false.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    readEnds_.push_back(ends[0]);
    // QDBusUnixFileDescriptor duplicates the descriptor, so after the close the caller's copy is
    // the only write end left.
    QDBusUnixFileDescriptor inhibitor(ends[1]);  // a copy of its own
    close(ends[1]);
    return inhibitor;
}

void LoginStandIn::Suspend(bool interactive) {
    // Recorded before any refusal, so a refused call still shows in Actions. sendErrorReply works
    // only within the D-Bus call being answered.
    Actions.emplace_back(QStringLiteral("Suspend"), interactive);
    if (!Refusal.isEmpty()) {
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), Refusal);
    }
}

void LoginStandIn::PowerOff(bool interactive) {
    Actions.emplace_back(QStringLiteral("PowerOff"), interactive);
    if (!Refusal.isEmpty()) {
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), Refusal);
    }
}

bool LoginStandIn::Released(size_t i) const {
    if (i >= readEnds_.size()) {
        return false;
    }
    pollfd end{readEnds_[i], POLLIN, 0};
    // With timeout 0, poll does not wait. POLLHUP appears on the read end only once every write
    // end has been closed. An index with no inhibitor gives false.
    return poll(&end, 1, 0) == 1 && (end.revents & POLLHUP) != 0;
}

bool LauncherListener::Listen(QDBusConnection connection) {
    // Empty service and path match any sender and object. The SLOT signature must match Updated's
    // parameters for the connection to succeed.
    return connection.connect(QString(), QString(),
                              QStringLiteral("com.canonical.Unity.LauncherEntry"),
                              QStringLiteral("Update"), this, SLOT(Updated(QString, QVariantMap)));
}

void LauncherListener::Updated(const QString& uri, const QVariantMap& properties) {
    Updates.push_back({uri, properties});
}
