#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>

class FileDownload;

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
    // The most the version list may hold: lines of versions are far shorter, and the list is read whole.
    static constexpr qint64 MaxFeedBytes = 1024 * 1024;

    // Makes a new folder for the version list and answers its path, or a null string when it can't; the
    // list is not read without one. The program gives the folders that a later start removes when this
    // one ended before it did, and the one remover of them, which takes the folder away once it is read.
    using FolderMaker = std::function<QString()>;
    using FolderRemover = std::function<bool(const QString&)>;
    void setTemporaryFolders(FolderMaker maker, FolderRemover remover)
    {
        m_makeFolder = std::move(maker);
        m_removeFolder = std::move(remover);
    }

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
    // Tells what the list at `address` said, or why it could not be read.
    void reportFeed(const QString& address, const QString& list, const QString& failure, bool userInitiated);

    QStringList m_allowedTags;
    FolderMaker m_makeFolder;
    FolderRemover m_removeFolder;
    FileDownload* m_download = nullptr;
};
