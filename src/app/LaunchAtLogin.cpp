#include "LaunchAtLogin.h"

#include "Log.h"
#include "UserDefaults.h"

#include <QCoreApplication>

LaunchAtLogin::LaunchAtLogin(const LoginItem& loginItem, QObject* parent) : QObject(parent), m_loginItem(loginItem) {}

LoginItem LaunchAtLogin::programLoginItem()
{
    return LoginItem(QStringLiteral("quorvane"), QStringLiteral("Quorvane"), QCoreApplication::applicationFilePath());
}

void LaunchAtLogin::setupLaunchAtLogin()
{
    UserDefaults& defaults = UserDefaults::standard();
    if (!defaults.hasStoredValue(DefaultsKey)) {
        defaults.setBool(true, DefaultsKey);
        toggleLaunchAtLogin(true);
        return;
    }
    // The program may have moved (installed, rebuilt elsewhere) since its entry was written: at once,
    // so that the entry never starts a program that is gone.
    QString error;
    if (!m_loginItem.updateOwnEntry(&error))
        Log::error(QStringLiteral("The login item could not be updated: %1").arg(error));
    Scheduler& scheduler = Scheduler::shared();
    scheduler.cancel(m_pendingApply);
    // The value is read when the call runs, not now.
    m_pendingApply = scheduler.callAfter(
        ApplyDelaySeconds,
        [this] {
            m_pendingApply = 0;
            toggleLaunchAtLogin(UserDefaults::standard().boolForKey(DefaultsKey));
        },
        this);
}

bool LaunchAtLogin::toggleLaunchAtLogin(bool enabled)
{
    QString error;
    if (m_loginItem.setEnabled(enabled, &error))
        return true;
    Log::error(enabled ? QStringLiteral("Couldn't add Helper App to launch at login item list.")
                       : QStringLiteral("Couldn't remove Helper App from launch at login item list."));
    Log::error(error);
    return false;
}

bool LaunchAtLogin::isApplyPending() const
{
    return m_pendingApply != 0 && Scheduler::shared().isPending(m_pendingApply);
}
