/*
 * Carries an action archive from a catalogue name to the installer, as a chain of callbacks.
 * startDownload opens the progress window and starts the transfer, downloadFinished checks the
 * result, and install hands the file over or parks it while the installer is busy. For a batch,
 * actionUpdateInstallCompleted moves the index on and calls startDownload again, so one archive is
 * fetched and installed at a time. Each download has its own temporary folder, whose path moves
 * from m_downloadFolder to m_waitingInstall or m_installingFolder; whoever holds it last removes
 * it. Failures meet in downloadFailed, while stopSilently clears the way for a new request.
 */
#include "ActionDownloader.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "ActionUpdatesController.h"
#include "Catalogue.h"
#include "DirectoryLocations.h"
#include "Leftovers.h"

#include "Alert.h"
#include "FileDownload.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "VisibleNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

ActionDownloader& ActionDownloader::sharedActionDownloader()
{
    // Allocated once and not deleted, so the destructor doesn't run for this instance; the
    // constructor's aboutToQuit connection does its cleaning up.
    static auto* downloader = new ActionDownloader;
    return *downloader;
}

ActionDownloader::ActionDownloader(ActionFilesController& installer, QObject* parent)
    : QObject(parent), m_installer(installer)
{
    NotificationCenter::defaultCenter().addObserver(this, QVActionSingleInstallCompleted, nullptr,
                                                    [this](const Notification&) { actionUpdateInstallCompleted(); });
    // Two signs of an install's end are used: the notification above advances a batch after a
    // success, while installEnded also reports refusals and frees the archive's folder.
    connect(&m_installer, &ActionFilesController::installEnded, this, &ActionDownloader::installEnded);
    // A download under way at quit leaves nothing in the temporary folder.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &ActionDownloader::stopSilently);
}

ActionDownloader::~ActionDownloader()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // Disconnected first, so that deleting a running download can't call back into an object being
    // destroyed.
    if (m_downloadOperation)
        m_downloadOperation->disconnect(this);
    delete m_downloadOperation;
    removeFolder(m_downloadFolder);
}

void ActionDownloader::downloadAction(const QString& escapedActionName)
{
    const std::optional<QString> name = Catalogue::actionNameFromEscaped(escapedActionName);
    if (!name) {
        Log::warning(QStringLiteral("handleURLEvent received an invalid URL: %1%2")
                         .arg(Catalogue::UrlScheme, escapedActionName));
        return;
    }
    // Asked before anything is stopped: answering Cancel leaves a download or batch already under
    // way untouched.
    if (!confirmReplacing(*name))
        return;
    stopSilently();
    m_isUpdatingActions = false;
    m_isUpdatingSingleAction = false;
    m_actionNamesToUpdate.clear();
    // Escaped again from the decoded name, so the stored form is the catalogue's own, however the
    // address spelled it.
    m_actionNameToDownload = Catalogue::escapedActionName(*name);
    startDownload();
}

// Returns true without asking when no user action bears exactly this name; the comparison is
// case-sensitive. Otherwise the answer is true only for the first button, Replace.
bool ActionDownloader::confirmReplacing(const QString& name) const
{
    const QList<ActionFilePtr> userActions = ActionFileParser::sharedActionFileParser().getUserActionFiles();
    const bool installed = std::any_of(userActions.cbegin(), userActions.cend(),
                                       [&](const ActionFilePtr& action) { return action->actionName() == name; });
    if (!installed)
        return true;
    ActionLibraryHooks::shared().activate();
    Alert alert;
    alert.style = Alert::Style::Warning;
    const QString shown = VisibleNames::oneLine(name);
    alert.title = QStringLiteral("Replace %1?").arg(shown);
    alert.text =
        QStringLiteral("An action named %1 is installed already. The catalogue's %1 would take its place.").arg(shown);
    alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
    return alert.run() == Alert::FirstButton;
}

void ActionDownloader::updateActions(const QList<NameAndMd5>& actionNamesToUpdate)
{
    if (actionNamesToUpdate.isEmpty())
        return;
    // The single-action flag isn't touched here or in stopSilently, so a value set through
    // setIsUpdatingSingleAction before this call holds for the new batch.
    stopSilently();
    m_actionNamesToUpdate = actionNamesToUpdate;
    m_isUpdatingActions = true;
    m_numActionsBeingUpdated = actionNamesToUpdate.size();
    m_currentlyUpdatingActionIndex = 0;
    startDownload();
}

// Starts the fetch of one archive: the batch entry at m_currentlyUpdatingActionIndex, or else the
// name in m_actionNameToDownload. The batch index and count must be set before the call.
void ActionDownloader::startDownload()
{
    // Reset for each download, since an earlier Cancel left set would make downloadFailed swallow
    // this one's error.
    m_downloadWasCancelled = false;
    QString label;
    if (m_isUpdatingActions) {
        m_plainName = m_actionNamesToUpdate.at(m_currentlyUpdatingActionIndex).first;
        m_actionNameToDownload = Catalogue::escapedActionName(m_plainName);
        label = m_numActionsBeingUpdated == 1 ? QStringLiteral("Updating %1 Action...").arg(m_plainName)
                                              : QStringLiteral("Updating %1 Actions...").arg(m_numActionsBeingUpdated);
    } else {
        m_plainName = Catalogue::actionNameFromEscaped(m_actionNameToDownload).value_or(QString());
        label = QStringLiteral("Downloading %1 Action...").arg(m_plainName);
    }
    // A batch keeps one window for all its archives: it is made at index 0 and reused at index 1
    // and later, unless it has been closed meanwhile.
    if (!m_isUpdatingActions || m_currentlyUpdatingActionIndex == 0 || !m_downloadProgress) {
        closeDownloadProgress();
        m_downloadProgress = DownloadProgressWindow::create();
        m_downloadProgress->setIndeterminate(true);
        m_downloadProgress->setAnimating(true);
    }
    m_downloadProgress->setLabelText(label);
    m_downloadProgress->showProgressWindow();
    m_downloadProgress->setDelegate(this);

    QString error;
    const QUrl address = Catalogue::actionAddress(m_plainName, &error);
    m_address = address.isValid() ? Catalogue::withoutQuery(address) : QString();
    const QString fileName = ActionFilesController::safeFileName(m_plainName);
    // No folder is made for an invalid address. One that is made goes into m_downloadFolder at
    // once, so that the failure path below removes it too.
    const QString folder = address.isValid() ? DirectoryLocations::uniqueTemporaryDirectory() : QString();
    m_downloadFolder = folder;
    if (address.isValid() && fileName.isEmpty())
        error = QStringLiteral("The name can't be used as a file name.");
    else if (address.isValid() && folder.isEmpty())
        error = QStringLiteral("No temporary folder could be made for the download.");
    if (!error.isEmpty()) {
        downloadFailed(error);
        return;
    }
    auto* download =
        new FileDownload(address, folder + QLatin1Char('/') + fileName + QStringLiteral(".qvbundle"), this);
    // An archive can't be larger than what it unpacks to.
    download->setMaximumSize(qint64(ActionFilesController::maximumUnpackedSize()),
                             QStringLiteral("the most an action may unpack to (the setting \"MaximumUnpackedSize\")"));
    // Stored before start, because downloadFinished accepts a result only from the download held
    // here.
    m_downloadOperation = download;
    connect(download, &FileDownload::progress, this, &ActionDownloader::downloadProgressed);
    connect(download, &FileDownload::finished, this, &ActionDownloader::downloadFinished);
    download->start();
}

void ActionDownloader::downloadProgressed(qint64 received, qint64 expected)
{
    // Without a known total there is no percentage, and the window stays indeterminate.
    if (!m_downloadProgress || expected <= 0)
        return;
    const double percent = double(received) / double(expected) * 100.0;
    double value = percent;
    if (m_isUpdatingActions && m_numActionsBeingUpdated > 0) {
        const qint64 n = m_numActionsBeingUpdated;
        // Each archive gets an equal share of the bar. With 4 updates, index 1 and half the bytes
        // received, this is 50 / 4 + 25 * 1 = 37.5.
        value = percent / double(n) + double((100 / n) * m_currentlyUpdatingActionIndex);
    }
    m_downloadProgress->setIndeterminate(false);
    m_downloadProgress->setValue(value);
}

void ActionDownloader::downloadFinished(bool succeeded, const QString& error)
{
    FileDownload* download = m_downloadOperation;
    // A late signal from a download that has been replaced or dropped is ignored, so it can't end
    // its successor.
    if (!download || sender() != download)
        return;
    m_downloadOperation = nullptr;
    // Deleted later because this slot runs inside the download's own signal, and its path and
    // digest are still read below.
    download->deleteLater();
    if (!succeeded) {
        downloadFailed(error);
        return;
    }
    const QString file = download->filePath();
    // The folder now goes with the file to the installer.
    m_downloadFolder.clear();
    if (!m_isUpdatingActions) {
        closeDownloadProgress();
        install(file, false);
        return;
    }
    // The window closes once the last archive has arrived; before that it stays open through the
    // install in between.
    if (m_currentlyUpdatingActionIndex >= m_numActionsBeingUpdated - 1)
        closeDownloadProgress();
    const QString expected = m_actionNamesToUpdate.at(m_currentlyUpdatingActionIndex).second;
    // The digest is compared as hexadecimal text, with letter case and surrounding blanks ignored.
    // Only updates come this far, as a single download has no manifest digest to compare with.
    if (QString::fromLatin1(download->md5Hex()).compare(expected.trimmed(), Qt::CaseInsensitive) != 0) {
        // Taken back from the hand-over above, so that downloadFailed deletes the rejected archive
        // with its folder.
        m_downloadFolder = QFileInfo(file).absolutePath();
        downloadFailed(QStringLiteral("The downloaded archive does not match the catalogue's checksum."));
        return;
    }
    install(file, true);
}

// Common end for a bad address, a failed transfer and a wrong checksum. It ends the whole batch,
// not just the current entry, and clears the state before any alert; after a Cancel it does so
// without logging or alerting.
void ActionDownloader::downloadFailed(const QString& error)
{
    closeDownloadProgress();
    removeFolder(std::exchange(m_downloadFolder, QString()));
    const bool cancelled = m_downloadWasCancelled;
    // Copied because a new request arriving while the alert is open would overwrite the members.
    const QString name = m_plainName;
    const QString address = m_address;
    m_isUpdatingActions = false;
    m_isUpdatingSingleAction = false;
    m_awaitingInstall = false;
    if (cancelled)
        return;
    Log::error(QStringLiteral("Error downloading action with URL %1\n%2").arg(address, error));
    ActionLibraryHooks::shared().activate();
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("%1 could not be downloaded").arg(VisibleNames::oneLine(name));
    alert.text = error + QStringLiteral("\n\n") + Catalogue::supportSentence();
    alert.buttons = {QStringLiteral("OK")};
    alert.run();
}

void ActionDownloader::install(const QString& file, bool update)
{
    // The installer takes one install at a time and drops what comes meanwhile: the file waits.
    if (m_installer.isAlreadyInstallingAction()) {
        // Just one file can wait. installEnded picks it up when the installer is done, and
        // stopSilently or cancel deletes it.
        m_waitingInstall = file;
        m_waitingIsUpdate = update;
        return;
    }
    // Set before the hand-over, because installEnded recognises this downloader's archive by its
    // folder, even if the install ends during the call.
    m_installingFolder = QFileInfo(file).absolutePath();
    if (update) {
        m_awaitingInstall = true;
        m_installer.addActionBundleOrScriptWithPath(file, true);
    } else {
        m_installer.addActionBundlesOrScripts({file});
    }
}

// Runs for every install the installer ends, including those this downloader didn't start. A
// success leaves m_awaitingInstall set, so the batch advances whether the notification comes
// before or after this signal.
void ActionDownloader::installEnded(bool installed)
{
    // The end of another install (files handed over before the download's batch, which waits behind
    // them) leaves the archive where it is.
    const bool ours =
        !m_installingFolder.isEmpty() && m_installer.installSource().startsWith(m_installingFolder + QLatin1Char('/'));
    // Installed or refused, the archive goes with its folder: the installer unpacked it elsewhere and
    // reads it no more.
    if (ours)
        removeFolder(std::exchange(m_installingFolder, QString()));
    if (ours && m_awaitingInstall && !installed) {
        // The installer has told the user why; the batch ends with it.
        m_awaitingInstall = false;
        m_isUpdatingActions = false;
        m_isUpdatingSingleAction = false;
        closeDownloadProgress();
    }
    // Put off to the event loop, so that the next install starts after this handler has returned
    // rather than inside the installer's signal.
    if (!m_waitingInstall.isEmpty())
        Scheduler::shared().callAfter(
            0, [this] { installWaitingFile(); }, this);
}

void ActionDownloader::installWaitingFile()
{
    // Checked again since things may have changed after scheduling: the file may have been
    // dropped, or another install begun. In the second case the file stays for the next
    // installEnded.
    if (m_waitingInstall.isEmpty() || m_installer.isAlreadyInstallingAction())
        return;
    const QString file = std::exchange(m_waitingInstall, QString());
    install(file, m_waitingIsUpdate);
}

void ActionDownloader::actionUpdateInstallCompleted()
{
    // The notification may concern an install that isn't part of the batch; m_awaitingInstall
    // tells them apart.
    if (!m_isUpdatingActions || !m_awaitingInstall)
        return;
    m_awaitingInstall = false;
    // With 3 updates, indexes 0 and 1 lead to another download, and index 2 falls through to the
    // closing alert.
    if (m_currentlyUpdatingActionIndex < m_numActionsBeingUpdated - 1) {
        ++m_currentlyUpdatingActionIndex;
        startDownload();
        return;
    }
    const qint64 count = m_numActionsBeingUpdated;
    const bool single = m_isUpdatingSingleAction;
    const QString name = m_actionNamesToUpdate.value(0).first;
    // Cleared before the alert: a request that comes while it waits starts afresh.
    m_isUpdatingActions = false;
    m_isUpdatingSingleAction = false;
    ActionLibraryHooks::shared().activate();
    Alert alert;
    alert.style = Alert::Style::Informational;
    alert.buttons = {QStringLiteral("OK")};
    if (count >= 2) {
        alert.title = QStringLiteral("Updates Installed Successfully");
        alert.text = QStringLiteral("%1 action updates were installed successfully.").arg(count);
        alert.run();
        return;
    }
    alert.title = QStringLiteral("Update Installed Successfully");
    alert.text = QStringLiteral("%1 update was installed successfully.").arg(VisibleNames::oneLine(name));
    alert.run();
    // The pointer is a QPointer, so a controller destroyed in the meantime is skipped.
    if (single && m_updatesController)
        m_updatesController->reopenConfig();
}

void ActionDownloader::cancel()
{
    // Set before the download is cancelled, so that downloadFailed, if reached from there, cleans
    // up without an alert.
    m_downloadWasCancelled = true;
    m_isUpdatingActions = false;
    m_isUpdatingSingleAction = false;
    m_awaitingInstall = false;
    dropWaitingInstall();
    if (m_downloadOperation)
        m_downloadOperation->cancel();
}

void ActionDownloader::stopSilently()
{
    if (FileDownload* download = m_downloadOperation) {
        m_downloadOperation = nullptr;
        // Disconnected before cancelling, so that no finished signal reaches downloadFinished and
        // the caller can set up its new request undisturbed. An archive the installer already has
        // keeps its folder until installEnded.
        download->disconnect(this);
        download->cancel();
        download->deleteLater();
    }
    removeFolder(std::exchange(m_downloadFolder, QString()));
    closeDownloadProgress();
    m_awaitingInstall = false;
    dropWaitingInstall();
}

void ActionDownloader::dropWaitingInstall()
{
    // The path is emptied as it is read, so an installWaitingFile already scheduled finds nothing
    // to install.
    if (!m_waitingInstall.isEmpty())
        removeFolder(QFileInfo(std::exchange(m_waitingInstall, QString())).absolutePath());
}

void ActionDownloader::removeFolder(const QString& folder)
{
    // An empty path means no folder is held, so callers pass their member without checking. A
    // failed removal is only logged.
    if (!folder.isEmpty() && !Leftovers::removeTree(folder))
        Log::error(QStringLiteral("Error removing the download folder %1").arg(folder));
}

void ActionDownloader::closeDownloadProgress()
{
    if (!m_downloadProgress)
        return;
    // Dropped before closing: a close that comes back here finds nothing to close again.
    std::unique_ptr<DownloadProgressWindow> window = std::move(m_downloadProgress);
    window->close();
}
