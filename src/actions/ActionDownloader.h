#pragma once

#include "ActionFilesController.h"
#include "DownloadProgressWindow.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>

class ActionUpdatesController;
#include "FileDownload.h"

// Fetches zipped action bundles from the online catalogue and hands them to the installer: one action
// asked for by a "quorvane://" address, or a batch of updates downloaded, checked against their
// manifest digests and installed one after another. A progress window shows the download and offers
// Cancel. A new request of either kind first ends the one under way, silently.
class ActionDownloader : public QObject, public DownloadProgressDelegate {
    Q_OBJECT
public:
    // A catalogue name and the MD5 digest the manifest gives for its archive.
    using NameAndMd5 = QPair<QString, QString>;

    static ActionDownloader& sharedActionDownloader();

    explicit ActionDownloader(ActionFilesController& installer = ActionFilesController::sharedActionFilesController(),
                              QObject* parent = nullptr);
    ~ActionDownloader() override;

    // The percent-escaped name a "quorvane://" address gave. A user action of that name is replaced
    // only when the person agrees.
    void downloadAction(const QString& escapedActionName);
    // The updates the catalogue check found, in order; at least one.
    void updateActions(const QList<NameAndMd5>& actionNamesToUpdate);
    void setIsUpdatingSingleAction(bool single) { m_isUpdatingSingleAction = single; }
    // The check whose configuration window a single-action update opens again.
    void setUpdatesController(ActionUpdatesController* controller) { m_updatesController = controller; }
    // The progress window's Cancel: no alert, and a batch goes no further.
    void cancel() override;
    // An install this downloader started ended well: the batch goes on, or ends with its alert.
    void actionUpdateInstallCompleted();

    DownloadProgressWindow* downloadProgress() const { return m_downloadProgress.get(); }
    FileDownload* downloadOperation() const { return m_downloadOperation; }
    bool isUpdatingActions() const { return m_isUpdatingActions; }
    bool isUpdatingSingleAction() const { return m_isUpdatingSingleAction; }
    bool downloadWasCancelled() const { return m_downloadWasCancelled; }
    const QString& actionNameToDownload() const { return m_actionNameToDownload; }
    const QList<NameAndMd5>& actionNamesToUpdate() const { return m_actionNamesToUpdate; }
    qint64 numActionsBeingUpdated() const { return m_numActionsBeingUpdated; }
    qint64 currentlyUpdatingActionIndex() const { return m_currentlyUpdatingActionIndex; }
    // A downloaded archive waits for the installer, busy with something else.
    bool hasWaitingInstall() const { return !m_waitingInstall.isEmpty(); }

private:
    void startDownload();
    void downloadProgressed(qint64 received, qint64 expected);
    void downloadFinished(bool succeeded, const QString& error);
    void downloadFailed(const QString& error);
    void install(const QString& file, bool update);
    void installEnded(bool installed);
    void installWaitingFile();
    // Ends what is under way without a word: the download, its window, a waiting or awaited install.
    void stopSilently();
    void closeDownloadProgress();
    // The temporary folder of a download, and the downloaded file in it, go.
    static void removeFolder(const QString& folder);
    void dropWaitingInstall();
    bool confirmReplacing(const QString& name) const;

    ActionFilesController& m_installer;
    QPointer<ActionUpdatesController> m_updatesController;
    std::unique_ptr<DownloadProgressWindow> m_downloadProgress;
    QPointer<FileDownload> m_downloadOperation;
    bool m_isUpdatingActions = false;
    bool m_isUpdatingSingleAction = false;
    bool m_downloadWasCancelled = false;
    QString m_actionNameToDownload;
    QList<NameAndMd5> m_actionNamesToUpdate;
    qint64 m_numActionsBeingUpdated = 0;
    qint64 m_currentlyUpdatingActionIndex = 0;

    // The plain name and address of the download under way.
    QString m_plainName;
    QString m_address;
    // The installer is busy with an install this downloader started for an update.
    bool m_awaitingInstall = false;
    QString m_waitingInstall;
    bool m_waitingIsUpdate = false;
    // The temporary folders of the download under way and of the archive the installer has.
    QString m_downloadFolder;
    QString m_installingFolder;
};
