/*
 * Downloads the catalogue's manifest, compares it with the installed actions and, once the user
 * agrees, hands the outdated ones to the ActionDownloader. Both check methods go through
 * startCheck; control comes back in manifestFinished, called directly on an early error or by the
 * download's finished signal, and on success goes on to processManifestFile.
 * m_updateCheckInProgress allows one check at a time, and m_actionNameToCheckForUpdates, empty for
 * a full check, narrows it to one action. The other details a single-action check stores outlive
 * it, for reopenConfig.
 */
#include "ActionUpdatesController.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "Catalogue.h"
#include "CompareVersion.h"
#include "DirectoryLocations.h"
#include "Leftovers.h"

#include "Alert.h"
#include "FileDownload.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "VisibleNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>

ActionUpdatesController& ActionUpdatesController::sharedActionUpdatesController()
{
    // The instance is never deleted, so its destructor does not run while static objects are torn
    // down at exit.
    static auto* controller = new ActionUpdatesController;
    return *controller;
}

ActionUpdatesController::ActionUpdatesController(ActionDownloader& downloader, QObject* parent)
    : QObject(parent), m_downloader(downloader)
{
    m_downloader.setUpdatesController(this);
}

ActionUpdatesController::~ActionUpdatesController()
{
    // The download is a child, deleted only by the QObject destructor; disconnecting now keeps its
    // finished signal from reaching manifestFinished while this object is being torn down.
    if (m_downloadOperation)
        m_downloadOperation->disconnect(this);
}

// The name filter is empty here because manifestFinished clears it at the end of each check, so
// all installed actions are compared.
void ActionUpdatesController::checkForActionUpdates()
{
    if (m_updateCheckInProgress)
        return;
    startCheck();
}

void ActionUpdatesController::checkForUpdatesForActionFile(const ActionFilePtr& actionFile,
                                                           const GridActionPtr& gridAction, qint64 configType)
{
    // A running check keeps what it was asked: it is not narrowed to this action.
    if (m_updateCheckInProgress || !actionFile)
        return;
    m_actionNameToCheckForUpdates = actionFile->actionName();
    m_actionName = actionFile->actionName();
    m_gridAction = gridAction;
    m_configType = configType;
    startCheck();
}

void ActionUpdatesController::startCheck()
{
    m_updateCheckInProgress = true;
    m_downloadWasCancelled = false;
    closeDownloadProgress();
    m_downloadProgress = DownloadProgressWindow::create();
    m_downloadProgress->setIndeterminate(true);
    m_downloadProgress->setAnimating(true);
    m_downloadProgress->setLabelText(QStringLiteral("Checking for action updates..."));
    m_downloadProgress->showProgressWindow();
    m_downloadProgress->setDelegate(this);

    QString error;
    const QUrl address = Catalogue::manifestAddress(&error);
    m_address = address.isValid() ? address.toString(QUrl::FullyEncoded)
                                  : UserDefaults::standard().stringForKey(Catalogue::BaseAddressKey);
    const QString folder = address.isValid() ? DirectoryLocations::uniqueTemporaryDirectory() : QString();
    if (address.isValid() && folder.isEmpty())
        error = QStringLiteral("No temporary folder could be made for the manifest.");
    if (!error.isEmpty()) {
        manifestFinished(false, error);
        return;
    }
    auto* download = new FileDownload(address, folder + QStringLiteral("/versions.txt"), this);
    // Read whole once downloaded: a manifest of lines of text is far smaller than this.
    download->setMaximumSize(MaxManifestBytes, QStringLiteral("the most a manifest of the catalogue may hold"));
    // Stored and connected before start(), so that a download ending at once still reaches
    // manifestFinished and is released there.
    m_downloadOperation = download;
    connect(download, &FileDownload::finished, this, &ActionUpdatesController::manifestFinished);
    download->start();
}

void ActionUpdatesController::manifestFinished(bool succeeded, const QString& error)
{
    // Released with deleteLater because this slot runs inside the download's own signal and its
    // filePath() is still read below.
    if (FileDownload* download = m_downloadOperation; download && sender() == download) {
        m_downloadOperation = nullptr;
        download->deleteLater();
    }
    closeDownloadProgress();
    const auto* download = qobject_cast<FileDownload*>(sender());
    // The manifest's temporary folder goes once it has been read, or at once when it failed.
    const QString folder = download ? QFileInfo(download->filePath()).absolutePath() : QString();
    const auto removeFolder = qScopeGuard([&folder] {
        if (!folder.isEmpty())
            Leftovers::removeTree(folder);
    });
    // The flag stays set until processManifestFile returns, so a check asked for while its alert
    // is open is ignored. The name is cleared afterwards because that method reads it.
    if (succeeded) {
        processManifestFile(download ? download->filePath() : QString());
        m_updateCheckInProgress = false;
        m_actionNameToCheckForUpdates.clear();
        return;
    }
    m_updateCheckInProgress = false;
    m_actionNameToCheckForUpdates.clear();
    // A failure that follows cancel() was asked for by the user, so it is neither logged nor
    // shown.
    if (m_downloadWasCancelled)
        return;
    Log::error(QStringLiteral("Error downloading manifest with URL %1\n%2").arg(m_address, error));
    ActionLibraryHooks::shared().activate();
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("The manifest file could not be downloaded from %1").arg(m_address);
    alert.text = error + QStringLiteral("\n\n") + Catalogue::supportSentence();
    alert.buttons = {QStringLiteral("OK")};
    alert.run();
}

// Each line holds name, version, unique ID and MD5 separated by tabs, and needs a fifth field that
// is not read here. A null onlyName means no filter; an empty, non-null one would match just an
// empty name. Every match counts, so two installed copies of one action can give two updates and
// two summary lines.
QList<ActionUpdatesController::Update> ActionUpdatesController::updatesInManifest(const QString& manifest,
                                                                                  const QList<ActionFilePtr>& installed,
                                                                                  const QString& onlyName,
                                                                                  QString* summary)
{
    QList<Update> updates;
    QString text;
    const QStringList lines = manifest.trimmed().split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 5)
            continue;
        const QString& name = fields.at(0);
        const QString& version = fields.at(1);
        const QString& uniqueID = fields.at(2);
        if (!onlyName.isNull() && name != onlyName)
            continue;
        for (const ActionFilePtr& action : installed) {
            // The ID must match as well as the name, and an action without an ID is never updated,
            // even when the manifest's field is empty too.
            if (action->actionName() != name || action->uniqueID().isEmpty() || action->uniqueID() != uniqueID)
                continue;
            // Only -1, with the manifest's version as the first argument, counts as an update; any
            // other answer skips the pair.
            if (CompareVersion::compareVersion(version, action->version()) != -1)
                continue;
            updates.append({action, version, fields.at(3)});
            // The version as the catalogue writes it: "1.10" is not "1.1".
            text += QStringLiteral("- %1 (%2)\n").arg(VisibleNames::oneLine(action->actionName()), version);
        }
    }
    if (summary)
        *summary = text;
    return updates;
}

void ActionUpdatesController::processManifestFile(const QString& path)
{
    QFile file(path);
    QString failure;
    QString manifest;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else {
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The conversion happens when decode()'s result is assigned to the QString, so hasError()
        // has to be asked after this line.
        manifest = decoder.decode(file.readAll());
        if (decoder.hasError())
            failure = QStringLiteral("The file is not valid UTF-8 text.");
    }
    if (!failure.isEmpty()) {
        Log::error(QStringLiteral("Error reading file at %1\n%2").arg(path, failure));
        return;
    }

    const bool single = !m_actionNameToCheckForUpdates.isEmpty();
    QString summary;
    const QList<Update> updates = updatesInManifest(manifest, ActionFileParser::sharedActionFileParser().actionFiles(),
                                                    single ? m_actionNameToCheckForUpdates : QString(), &summary);
    Alert alert;
    alert.style = Alert::Style::Informational;
    if (updates.isEmpty()) {
        alert.title = QStringLiteral("No Updates Available");
        alert.text = QStringLiteral("There are no action updates available at this time.");
        alert.buttons = {QStringLiteral("OK")};
        alert.run();
        return;
    }
    if (updates.size() == 1 && single) {
        const Update& update = updates.first();
        alert.title = QStringLiteral("Action Update Available");
        // The three-argument arg() fills all places in one pass, so a "%2" inside an action's name
        // is not taken for a placeholder.
        alert.text = QStringLiteral("%1 version %2 is available.\nYou have version %3.")
                         .arg(VisibleNames::oneLine(update.actionFile->actionName()), update.version,
                              update.actionFile->version());
        alert.buttons = {QStringLiteral("Install Update"), QStringLiteral("Cancel")};
    } else if (updates.size() == 1) {
        alert.title = QStringLiteral("1 Update Available");
        alert.text = QStringLiteral("The following action has an update available:\n\n%1").arg(summary);
        alert.buttons = {QStringLiteral("Install Update"), QStringLiteral("Cancel")};
    } else {
        alert.title = QStringLiteral("%1 Updates Available").arg(updates.size());
        alert.text = QStringLiteral("The following actions have updates available:\n\n%1").arg(summary);
        alert.buttons = {QStringLiteral("Install Updates"), QStringLiteral("Cancel")};
    }
    if (alert.run() != Alert::FirstButton)
        return;
    QList<ActionDownloader::NameAndMd5> names;
    for (const Update& update : updates)
        names.append({update.actionFile->actionName(), update.md5});
    m_downloader.setIsUpdatingSingleAction(single);
    m_downloader.updateActions(names);
}

// Closes the open configuration windows, then shows the one for the last single-action check: type
// 2 by its grid action, type 1 by the action's name. With another type, or without the hook, no
// window is shown.
void ActionUpdatesController::reopenConfig()
{
    NotificationCenter::defaultCenter().postNotification(QVCloseActionConfigWindows, this);
    if (!m_hooks.showConfigWindow)
        return;
    if (m_configType == 2) {
        m_hooks.showConfigWindow(2, m_gridAction, nullptr);
    } else if (m_configType == 1) {
        ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
        // Invalidated before the lookup, so that the window is not given an action file read
        // earlier.
        parser.invalidateActionsCache();
        m_hooks.showConfigWindow(1, nullptr, parser.getActionWithType(m_actionName));
    }
}

void ActionUpdatesController::cancel()
{
    // Set before the download is cancelled, since manifestFinished reads it and may run inside
    // that call. m_updateCheckInProgress is left alone: the check ends in manifestFinished.
    m_downloadWasCancelled = true;
    m_actionNameToCheckForUpdates.clear();
    if (m_downloadOperation)
        m_downloadOperation->cancel();
}

void ActionUpdatesController::closeDownloadProgress()
{
    if (!m_downloadProgress)
        return;
    // Taken out of the member first, so a call that comes back here while close() runs finds
    // nothing to close. The window is destroyed on return.
    std::unique_ptr<DownloadProgressWindow> window = std::move(m_downloadProgress);
    window->close();
}
