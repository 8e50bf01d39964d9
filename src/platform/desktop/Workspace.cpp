/*
 * Hands addresses to the desktop's default handlers and asks the file manager over the session bus
 * to select files. revealFiles() falls back to opening a folder both when no file manager is
 * available beforehand and when the ShowItems call fails later.
 */
#include "Workspace.h"

#include "Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace {
const QString FileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString FileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// The list must not be empty, since first() is read unchecked; for /a/b.txt it opens /a.
void openParentFolder(const QList<QUrl>& urls)
{
    const QString folder = QFileInfo(urls.first().toLocalFile()).absolutePath();
    Workspace::openURL(QUrl::fromLocalFile(folder));
}

bool fileManagerAvailable(const QDBusConnection& bus)
{
    // Null when the bus is not connected. The queries below wait for the bus's answer, unlike the
    // ShowItems call.
    QDBusConnectionInterface* interface = bus.interface();
    if (!interface)
        return false;
    if (interface->isServiceRegistered(FileManagerService))
        return true;
    // A file manager the bus starts on request.
    const QDBusReply<QStringList> activatable = interface->call(QStringLiteral("ListActivatableNames"));
    // An invalid reply counts as no file manager, which leads to the folder fallback.
    return activatable.isValid() && activatable.value().contains(FileManagerService);
}
} // namespace

namespace Workspace {

bool openURL(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void revealFiles(const QList<QUrl>& urls)
{
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        // Addresses that are not local are dropped, and the first one kept decides the fallback
        // folder.
        if (url.isLocalFile())
            files.append(url);
    }
    if (files.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !fileManagerAvailable(bus)) {
        openParentFolder(files);
        return;
    }
    QStringList uris;
    // ShowItems takes URIs, so a space in a name goes out as %20.
    for (const QUrl& url : std::as_const(files))
        uris.append(QString::fromUtf8(url.toEncoded()));
    QDBusMessage call = QDBusMessage::createMethodCall(FileManagerService, FileManagerPath, FileManagerService,
                                                       QStringLiteral("ShowItems"));
    // The second argument is the startup id, left empty.
    call << uris << QString();
    // Not waited for: the file manager may be our own process's neighbour on the bus, or slow to start.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The list is captured by value because the fallback may need it after revealFiles() has
    // returned.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, files] {
        if (watcher->isError()) {
            Log::warning(QStringLiteral("The file manager did not show the files: %1").arg(watcher->error().message()));
            openParentFolder(files);
        }
        watcher->deleteLater();
    });
}

} // namespace Workspace
