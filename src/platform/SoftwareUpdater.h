#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <memory>

class FileDownload;
class QTemporaryDir;

// The software-update settings of the program. Updates come from the system's package manager: the
// settings are stored, and a check records its time and, when a feed address is set, reads the list
// of versions there ("version<TAB>tag" lines) and tells of a newer allowed one. Nothing is ever
// downloaded besides that list, and nothing is installed or run.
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
    // The address of the version list; empty: no list is read.
    static inline const QString FeedURLKey = QStringLiteral("UpdateFeedURL");

    // The newest version in the list that is newer than `current` and whose tag is empty or allowed;
    // empty when there is none.
    static QString newestAllowedVersion(const QString& list, const QString& current, const QStringList& allowedTags);
    // The version checks compare with.
    static QString programVersion();
    bool isChecking() const { return m_download != nullptr; }

Q_SIGNALS:
    void checkStarted(bool userInitiated);
    void checkFinished();

private:
    SoftwareUpdater();
    ~SoftwareUpdater() override;
    void recordCheck(bool userInitiated);
    void readFeed(bool userInitiated);
    void feedFinished(bool succeeded, const QString& error, bool userInitiated);

    QStringList m_allowedTags;
    FileDownload* m_download = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
};
