/*
 * Offers an e-mail action when the system can send mail, and carries it out for dropped files or a
 * click. The static methods describe the action and its icon, both depending on
 * defaultMailProgram(). An instance serves one request: shareItems() hands files to xdg-email and
 * waits for it to end, while handleClickWithAction() opens an empty message. Each instance deletes
 * itself when done, so it must be made with new and not used afterwards.
 */
#include "SharingServiceActions.h"

#include "ActionLibraryHooks.h"
#include "Alert.h"
#include "DefaultApplication.h"
#include "FileIcon.h"
#include "Log.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {
const QString kXdgEmail = QStringLiteral("xdg-email");
constexpr int IconSide = 512;

void showAlert(const QString& title, const QString& text)
{
    ActionLibraryHooks::shared().activate();
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.title = title;
    alert.text = text;
    alert.run();
}
} // namespace

// Both are needed: xdg-email to pass the files on and a mail program registered for mailto links.
// An empty answer hides the action and its icon.
QString SharingServiceActions::defaultMailProgram()
{
    if (QStandardPaths::findExecutable(kXdgEmail).isEmpty())
        return QString();
    return DefaultApplication::desktopFileForMimeType(MailtoMimeType);
}

// Each call makes a new object, so a caller can set its name and description without changing
// another action.
ActionFilePtr SharingServiceActions::sharingServiceActionFileTemplate()
{
    auto action = std::make_shared<ActionFile>();
    action->setHandles({QVFilesDragType});
    action->setIsSharingService(true);
    action->setSkipConfig(true);
    action->setRunsSandboxed(true);
    action->setIsUserScript(false);
    return action;
}

QList<ActionFilePtr> SharingServiceActions::sharingServiceActionFiles()
{
    QList<ActionFilePtr> actions;
    if (defaultMailProgram().isEmpty())
        return actions;
    ActionFilePtr email = sharingServiceActionFileTemplate();
    email->setActionName(EmailActionName);
    email->setActionDescription(
        QStringLiteral("Allows you the share the dropped items using your default Email client."));
    email->processEvents(u"Dragged,Clicked");
    actions.append(email);
    return actions;
}

QImage SharingServiceActions::emailIcon()
{
    const QString program = defaultMailProgram();
    return program.isEmpty() ? QImage() : FileIcon::iconForFile(program, IconSide);
}

QImage SharingServiceActions::iconForActionName(const QString& name)
{
    if (name == EmailActionName)
        return emailIcon();
    return QImage();
}

SharingServiceActions::SharingServiceActions() = default;

void SharingServiceActions::showLaunchFailedAlert()
{
    showAlert(QStringLiteral("Failed to launch the mail program"),
              QStringLiteral("Check it is installed correctly or choose another default mail program."));
}

void SharingServiceActions::shareItems(const QStringList& items, const GridActionPtr& gridAction)
{
    // Kept as a member so that the action stays alive while the mail command runs.
    m_action = gridAction;
    if (!gridAction || gridAction->type() != EmailActionName) {
        deleteLater();
        return;
    }
    QStringList arguments;
    for (const QString& path : items) {
        const QFileInfo info(path);
        // isFile() follows symbolic links, so a link to a file is attached. For "/a.txt" and a
        // folder "/b", the arguments are just "--attach" and "/a.txt".
        if (info.isFile()) {
            arguments << QStringLiteral("--attach") << info.absoluteFilePath();
        } else {
            Log::info(QStringLiteral("Email: not attached (not a regular file): %1").arg(path));
        }
    }
    if (arguments.isEmpty()) {
        showAlert(QStringLiteral("Nothing to attach"),
                  QStringLiteral("Only files can be attached to an e-mail, not folders."));
        deleteLater();
        return;
    }

    // Started directly, never through a shell, so that names reach it as they are; the names are
    // already UTF-8, so xdg-email must not convert them by the locale.
    arguments.prepend(QStringLiteral("--utf8"));
    // As a child of this object, the process is deleted with it, so deleteLater() waits for one of
    // the two signals below.
    auto* process = new QProcess(this);
    // Error output joins the normal output, so the readAll() in the failure log below includes it.
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Only a failed start is handled here, as finished() does not follow it. A crash emits
        // both signals, and handling it twice would show two alerts.
        if (error != QProcess::FailedToStart)
            return;
        Log::error(QStringLiteral("Email: xdg-email could not be started: %1").arg(process->errorString()));
        showLaunchFailedAlert();
        deleteLater();
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        // A crash and a non-zero exit code both count as failure; either way the object ends here.
        if (status != QProcess::NormalExit || exitCode != 0) {
            Log::error(QStringLiteral("Email: xdg-email failed (%1): %2")
                           .arg(exitCode)
                           .arg(QString::fromLocal8Bit(process->readAll()).trimmed()));
            showLaunchFailedAlert();
        }
        deleteLater();
    });
    process->start(QStandardPaths::findExecutable(kXdgEmail), arguments);
}

// A click brings no files, so the default mail program is opened through a bare mailto address
// without xdg-email. Nothing is waited for, and the object goes at once, also for an action of
// another type.
void SharingServiceActions::handleClickWithAction(const GridActionPtr& gridAction)
{
    m_action = gridAction;
    if (gridAction && gridAction->type() == EmailActionName)
        QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:")));
    deleteLater();
}
