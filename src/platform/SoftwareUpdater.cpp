/*
 * Keeps the update settings in UserDefaults with no copy here, so a getter sees a stored change at
 * once. Both kinds of check go through recordCheck(), which stores the time and then emits
 * checkStarted. Only the check a person asked for shows an alert.
 */
#include "SoftwareUpdater.h"

#include "Alert.h"
#include "UserDefaults.h"

SoftwareUpdater& SoftwareUpdater::sharedUpdater()
{
    // Never deleted, so it outlives other static objects at exit.
    static SoftwareUpdater* instance = new SoftwareUpdater;
    return *instance;
}

bool SoftwareUpdater::hasAutomaticChecksSetting()
{
    // Registered defaults don't count here, though the getter below falls back to them.
    return UserDefaults::standard().hasStoredValue(AutomaticChecksKey);
}

bool SoftwareUpdater::automaticallyChecksForUpdates() const
{
    return UserDefaults::standard().boolForKey(AutomaticChecksKey);
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    UserDefaults::standard().setBool(on, AutomaticChecksKey);
}

bool SoftwareUpdater::sendsSystemProfile() const
{
    return UserDefaults::standard().boolForKey(SendsSystemProfileKey);
}

void SoftwareUpdater::setSendsSystemProfile(bool on)
{
    UserDefaults::standard().setBool(on, SendsSystemProfileKey);
}

qint64 SoftwareUpdater::updateCheckInterval() const
{
    return UserDefaults::standard().integerForKey(CheckIntervalKey);
}

void SoftwareUpdater::setUpdateCheckInterval(qint64 seconds)
{
    UserDefaults::standard().setObject(seconds, CheckIntervalKey);
}

QDateTime SoftwareUpdater::lastUpdateCheckDate() const
{
    const QVariant stored = UserDefaults::standard().objectForKey(LastCheckTimeKey);
    if (!stored.isValid())
        return QDateTime();
    // Text that doesn't parse also gives an invalid date.
    return QDateTime::fromString(stored.toString(), Qt::ISODateWithMs);
}

void SoftwareUpdater::checkForUpdatesInBackground()
{
    recordCheck(false);
}

void SoftwareUpdater::checkForUpdates()
{
    recordCheck(true);
    Alert alert;
    alert.style = Alert::Style::Informational;
    alert.title = QStringLiteral("Software Update");
    alert.text = QStringLiteral("Quorvane is updated through your system's package manager.");
    alert.run();
}

void SoftwareUpdater::recordCheck(bool userInitiated)
{
    // Uses the format lastUpdateCheckDate() parses, and comes before the signal so that a directly
    // connected slot reads this check's time.
    UserDefaults::standard().setObject(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), LastCheckTimeKey);
    Q_EMIT checkStarted(userInitiated);
}
