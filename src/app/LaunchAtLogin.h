#pragma once

#include "LoginItem.h"
#include "Scheduler.h"

#include <QObject>
#include <QString>

// The "launch at login" choice. The first run switches the login item on; later launches make the
// program's own entry name the running program at once, and apply the stored choice a minute after
// start, so that a change made meanwhile in the preferences wins.
class LaunchAtLogin : public QObject {
    Q_OBJECT
public:
    explicit LaunchAtLogin(const LoginItem& loginItem, QObject* parent = nullptr);

    // The login item that starts this program.
    static LoginItem programLoginItem();

    // Once per launch.
    void setupLaunchAtLogin();
    // Switches the login item on or off; a failure is logged and answered false.
    bool toggleLaunchAtLogin(bool enabled);

    bool isApplyPending() const;
    const LoginItem& loginItem() const { return m_loginItem; }

    static inline const QString DefaultsKey = QStringLiteral("LaunchAtLogin");
    static constexpr double ApplyDelaySeconds = 60;

private:
    LoginItem m_loginItem;
    Scheduler::CallId m_pendingApply = 0;
};
