#pragma once

#include "ActionDownloader.h"
#include "ActionFile.h"
#include "DownloadProgressWindow.h"
#include "GridAction.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "FileDownload.h"

inline const QString QVCloseActionConfigWindows = QStringLiteral("QVCloseActionConfigWindows");

// Compares the installed actions with the catalogue's manifest "versions.txt", tells the user which
// have newer versions and, when asked, has the downloader install them. A check is of all actions,
// or of the one action of a configuration window, which is closed for the update and opened again on
// the updated action afterwards.
class ActionUpdatesController : public QObject, public DownloadProgressDelegate {
    Q_OBJECT
public:
    // One manifest line that offers an update.
    struct Update {
        ActionFilePtr actionFile;
        QString version;
        QString md5;
    };

    struct Hooks {
        // Opens a new configuration window, kept by the application delegate: in edit mode (2) on the
        // grid action, in add mode (1) on the action.
        std::function<void(qint64 configType, const GridActionPtr& gridAction, const ActionFilePtr& actionFile)>
            showConfigWindow;

        // Each entry with its name, so that a test can check that the program sets every one.
        template <typename Visit> void forEachEntry(Visit&& visit) const
        {
            visit("showConfigWindow", showConfigWindow);
        }
    };

    static ActionUpdatesController& sharedActionUpdatesController();

    explicit ActionUpdatesController(ActionDownloader& downloader = ActionDownloader::sharedActionDownloader(),
                                     QObject* parent = nullptr);
    ~ActionUpdatesController() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks& hooks() const { return m_hooks; }

    // A check of every installed action; ignored while a check is under way.
    void checkForActionUpdates();
    // A check of one configuration window's action, to be opened again in `configType` on
    // `gridAction` afterwards. Ignored, changing nothing, while a check is under way.
    void checkForUpdatesForActionFile(const ActionFilePtr& actionFile, const GridActionPtr& gridAction,
                                      qint64 configType);
    void reopenConfig();
    // The progress window's Cancel: the check ends without a word.
    void cancel() override;

    // The updates the manifest text offers for the installed actions, in manifest order, and the
    // summary lines "- Name (version)". With `onlyName` set, only that action's.
    static QList<Update> updatesInManifest(const QString& manifest, const QList<ActionFilePtr>& installed,
                                           const QString& onlyName, QString* summary = nullptr);
    // Reads the downloaded manifest, shows what it found and, on Install, starts the downloader.
    void processManifestFile(const QString& path);

    bool updateCheckInProgress() const { return m_updateCheckInProgress; }
    bool downloadWasCancelled() const { return m_downloadWasCancelled; }
    const QString& actionNameToCheckForUpdates() const { return m_actionNameToCheckForUpdates; }
    DownloadProgressWindow* downloadProgress() const { return m_downloadProgress.get(); }
    qint64 configType() const { return m_configType; }
    const GridActionPtr& gridAction() const { return m_gridAction; }
    const QString& actionName() const { return m_actionName; }

private:
    void startCheck();
    void manifestFinished(bool succeeded, const QString& error);
    void closeDownloadProgress();

    ActionDownloader& m_downloader;
    Hooks m_hooks;
    std::unique_ptr<DownloadProgressWindow> m_downloadProgress;
    QPointer<FileDownload> m_downloadOperation;
    static constexpr qint64 MaxManifestBytes = 16 * 1024 * 1024;
    QString m_actionNameToCheckForUpdates;
    bool m_downloadWasCancelled = false;
    bool m_updateCheckInProgress = false;
    qint64 m_configType = 0;
    GridActionPtr m_gridAction;
    QString m_actionName;
    QString m_address;
};
