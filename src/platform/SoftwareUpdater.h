#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>

// The software-update settings of the program. Updates come from the system's package manager: the
// settings are stored and a check only records its time; nothing is ever downloaded or installed.
class SoftwareUpdater : public QObject {
    Q_OBJECT
public:
    static SoftwareUpdater& sharedUpdater();

    // Absent until the first run writes the first values.
    static bool hasAutomaticChecksSetting();

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool sendsSystemProfile() const;
    void setSendsSystemProfile(bool on);
    // Seconds between automatic checks.
    qint64 updateCheckInterval() const;
    void setUpdateCheckInterval(qint64 seconds);
    // Invalid before the first check.
    QDateTime lastUpdateCheckDate() const;

    // The release tags that may be offered besides the normal channel ("beta").
    QStringList allowedTags() const { return m_allowedTags; }
    void setAllowedTags(const QStringList& tags) { m_allowedTags = tags; }

    void checkForUpdatesInBackground();
    // A check the person asked for: it tells where updates come from.
    void checkForUpdates();

    static inline const QString AutomaticChecksKey = QStringLiteral("UpdaterAutomaticChecks");
    static inline const QString SendsSystemProfileKey = QStringLiteral("UpdaterSendsSystemProfile");
    static inline const QString CheckIntervalKey = QStringLiteral("UpdaterCheckInterval");
    static inline const QString LastCheckTimeKey = QStringLiteral("UpdaterLastCheckTime");

Q_SIGNALS:
    void checkStarted(bool userInitiated);

private:
    SoftwareUpdater() = default;
    void recordCheck(bool userInitiated);

    QStringList m_allowedTags;
};
