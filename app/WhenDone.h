#pragma once

// What the program does when a run has finished the queue by itself: nothing, quit, or put the
// computer to sleep or power it off, after a notice that the user can cancel.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class DesktopSession;

enum class WhenDoneAction { Nothing, Quit, Suspend, PowerOff };

// The choices as the Status tab lists them, in the order of WhenDoneAction.
const QStringList& WhenDoneItems();

class WhenDoneNotice : public QObject {
    Q_OBJECT

  public:
    static constexpr int kDefaultNoticeMs = 60000;
    explicit WhenDoneNotice(DesktopSession& session, QObject* parent = nullptr);
    // The session as it is when the notice begins or ends: its owner may replace it.
    explicit WhenDoneNotice(std::function<DesktopSession&()> session, QObject* parent = nullptr);
    // A notice that runs takes its notification with it.
    ~WhenDoneNotice() override;

    // How long the notice runs before the action; the tests shorten it.
    void SetNoticeMs(int ms) { noticeMs_ = ms; }

    // The queue has finished: announce the action, and carry it out when the notice has run
    // out. Nothing does nothing.
    void Begin(WhenDoneAction action);
    // Cancel from the window or the notification, or a new run: logged when a notice runs,
    // quietly nothing otherwise.
    void Cancel();
    bool Pending() const { return action_ != WhenDoneAction::Nothing; }
    // "Suspending in 42 s.", or empty when no notice runs.
    QString NoticeText() const;

  signals:
    void NoticeChanged(const QString& text);
    // Quit was chosen and its notice has run out: the window closes as Close closes it.
    void QuitRequested();
    // A line for the log (an action carried out, cancelled or refused).
    void Logged(const QString& line);

  private:
    void Act();
    void Tick();
    // Ends the notice and takes its notification away.
    void Withdraw();

    std::function<DesktopSession&()> session_;
    int noticeMs_ = kDefaultNoticeMs;
    WhenDoneAction action_ = WhenDoneAction::Nothing;
    QTimer deadline_;
    QTimer ticker_;
};
