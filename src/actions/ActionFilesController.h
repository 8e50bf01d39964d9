#pragma once

#include "ActionFile.h"
#include "DownloadProgressWindow.h"
#include "ZipExtractor.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

// Posted (object: the installer) after every completed install, and after every completed
// install asked for alone.
inline const QString QVReloadUserActionsTable = QStringLiteral("QVReloadUserActionsTable");
inline const QString QVActionSingleInstallCompleted = QStringLiteral("QVActionSingleInstallCompleted");

// Installs actions into the user actions folder: ".quorvane" scripts, ".qvbundle" folders and
// zipped ".qvbundle" archives, one at a time, alone or as a batch that ends with one summary
// alert. Archives are unpacked, and bundle folders copied, on a background thread while a progress
// window shows the work and offers Cancel; scripts are copied on the main thread.
class ActionFilesController : public QObject, public DownloadProgressDelegate {
    Q_OBJECT
public:
    static ActionFilesController& sharedActionFilesController();

    explicit ActionFilesController(QObject* parent = nullptr);
    ~ActionFilesController() override;

    // Installs the ".quorvane" files and ".qvbundle" items among `paths` one after another and
    // ends with one summary alert. Asked for while other work is under way (an install, a batch with
    // its summary, batches waiting already), the files wait and are installed after it, in order.
    void addActionBundlesOrScripts(const QStringList& paths);
    // Installs one action. `rewriteMetaData` replaces the script's metadata header and `newName`
    // the installed copy's base name when they are not null. Ignored while an install is under way.
    void addActionBundleOrScriptWithPath(const QString& path, bool singleInstall,
                                         const QString& rewriteMetaData = QString(),
                                         const QString& newName = QString());
    // The metadata rewrite also drops comment lines and some blank lines while this is on.
    void setDisableComments(bool disableComments) { m_disableComments = disableComments; }
    bool disableComments() const { return m_disableComments; }
    // The unpacking progress window's Cancel.
    void cancel() override;
    // The most an archive may unpack to: the setting "MaximumUnpackedSize" in megabytes.
    static quint64 maximumUnpackedSize();
    // Replaces every line of the script at `path` up to the first blank line (at line 6 or later)
    // after its "# " lines by `metaData`. Failures are logged and leave the file as it was.
    void rewriteMetaData(const QString& metaData, const QString& path) const;

    // The version MinQuorvaneVersion is compared with: the application's version when set,
    // else the version the program was built as.
    static QString programVersion();
    // `name` as one file name: "/", "\", NUL and control characters become "-", and leading full
    // stops are dropped, so it is never ".", ".." or hidden. Empty when nothing is left.
    static QString safeFileName(const QString& name);

    bool isAlreadyInstallingAction() const { return m_isAlreadyInstallingAction; }
    bool isZippedBundle() const { return m_isZippedBundle; }
    bool singleInstall() const { return m_singleInstall; }
    bool installCancelled() const { return m_installCancelled; }
    const QStringList& paths() const { return m_paths; }
    qint64 currentPathIndex() const { return m_currentPathIndex; }
    quint64 numActionFilesAdded() const { return m_numActionFilesAdded; }
    const QString& rewrittenMetaData() const { return m_rewrittenMetaData; }
    const QString& rewrittenName() const { return m_rewrittenName; }
    const QString& actionCopyToPath() const { return m_actionCopyToPath; }
    const QString& lastInstalledMessage() const { return m_lastInstalledMessage; }
    const ActionFilePtr& lastInstalledActionFile() const { return m_lastInstalledActionFile; }
    DownloadProgressWindow* unzipProgress() const { return m_unzipProgress.get(); }
    // The path the install under way (or the one that just ended) was asked for, absolute.
    const QString& installSource() const { return m_installSource; }
    // The batches asked for while other work was under way, in the order they will be installed.
    const QList<QStringList>& waitingBatches() const { return m_waitingBatches; }

    // How a copy on the background thread ended.
    struct CopyResult {
        enum class Outcome { Copied, Cancelled, NoRoom, Failed };
        Outcome outcome = Outcome::Failed;
        QString error;
        quint64 needed = 0;
        quint64 available = 0;
    };

Q_SIGNALS:
    // Every install's end, after its state is cleared and before a batch goes on; `installed` is false
    // for a refused, failed or cancelled one.
    void installEnded(bool installed);

private:
    void startBatch(const QStringList& paths);
    void processNextPath();
    // The installer has nothing to do any more (`batchEnded`: a batch's last step is over); a waiting
    // batch starts on the next turn of the event loop.
    void installerFree(bool batchEnded);
    void showSingleActionInstallSucccessAlert();
    void unzipPath(const QString& path);
    void unzipProgressed(quint64 position, quint64 size);
    void unzipCompleted(const ZipExtractor::Result& result);
    void finishInstallingBundleOrScript(const QString& path);
    bool requiresNewerVersion(const ActionFile& actionFile) const;
    bool copyIntoActionsFolder(const QString& source, const QString& target);
    // An unpacked bundle goes into place by a rename; across file systems it is copied on a
    // background thread, and the install goes on when the copy is done.
    void moveUnpackedBundle(const QString& source, const QString& target, const QString& actionName);
    // Copies a bundle folder (or an unpacked bundle on another file system) on a background thread
    // while the progress window shows the copy and offers Cancel; `name` is the one alerts use.
    void copyInBackground(const QString& source, const QString& target, const QString& name);
    void copyCompleted(const CopyResult& result, const QString& source, const QString& target, const QString& name);
    void completeInstall(const QString& target, const QString& actionName);
    void joinCopyThread();
    void setScriptPermissions(const QString& scriptPath) const;
    void abortActionInstall();
    // Tells the user why the install can't go on, then aborts it.
    void refuseInstall(const QString& name, const QString& reason);
    void closeUnzipProgress();
    void removeUnzipDirectory(const QString& step, const QString& failureFormat);
    void joinUnzipThread();

    bool m_isAlreadyInstallingAction = false;
    bool m_isZippedBundle = false;
    bool m_singleInstall = false;
    bool m_installCancelled = false;
    bool m_disableComments = false;
    // From the start of a batch to the end of its summary alert.
    bool m_batchUnderWay = false;
    // The install under way is one of a batch (it may end the batch early, when its unpacking fails).
    bool m_installInBatch = false;
    bool m_waitingScheduled = false;
    QList<QStringList> m_waitingBatches;
    QString m_installSource;
    QStringList m_paths;
    qint64 m_currentPathIndex = 0;
    quint64 m_numActionFilesAdded = 0;
    QString m_rewrittenMetaData;
    QString m_rewrittenName;
    QString m_actionCopyToPath;
    QString m_lastInstalledMessage;
    ActionFilePtr m_lastInstalledActionFile;
    std::unique_ptr<DownloadProgressWindow> m_unzipProgress;

    // The archive's name without extension, for the refusal alert.
    QString m_archiveName;
    QString m_unzipDirectory;
    std::shared_ptr<std::atomic<bool>> m_backgroundCancelled;
    std::thread m_unzipThread;
    std::thread m_copyThread;
};
