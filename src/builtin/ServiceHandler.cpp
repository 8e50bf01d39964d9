/*
 * Receives files or text from other programs over the session bus and holds them until an action
 * is chosen in the grid. runAction() filters the files, stores the result as the pasteboard,
 * raises the activated flag and opens the grid, or polls until the grid is ready.
 * activationCompleted() ends the request by clearing the flag, the pasteboard and the status
 * message. Apart from this, assignServiceKeys() gives the stored tiles their keys once and records
 * that in the user defaults.
 */
#include "ServiceHandler.h"

#include "ShortenURL.h"

#include "GridAction.h"
#include "GridController.h"
#include "GridDatabase.h"
#include "GridStatusMessageController.h"
#include "Log.h"
#include "UserDefaults.h"
#include "VisibleNames.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

namespace {
const QString AssignedServiceKeysKey = QStringLiteral("AssignedServiceKeys");

// A file URI of this machine: no host, "localhost" or this host's name.
bool isLocalHost(const QString& host)
{
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}
} // namespace

ServiceHandler::ServiceHandler(QObject* parent) : QObject(parent) {}

ServiceHandler::~ServiceHandler()
{
    // The repeated call captures this object, so it must not outlive it.
    Scheduler::shared().cancel(m_openGridWait);
    // Only a handler that completed its registration gives the name and path back; otherwise it
    // could withdraw those of another handler in this program.
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(ObjectPath);
        bus.unregisterService(ServiceName);
    }
}

bool ServiceHandler::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Log::error(QStringLiteral("Services: no session bus: %1").arg(bus.lastError().message()));
        return false;
    }
    // The object first: a second handler in this program fails here and leaves the name alone.
    if (!bus.registerObject(ObjectPath, this, QDBusConnection::ExportScriptableSlots)) {
        Log::error(QStringLiteral("Services: the object %1 is already offered").arg(ObjectPath));
        return false;
    }
    if (!bus.registerService(ServiceName)) {
        Log::error(
            QStringLiteral("Services: the bus name %1 is taken: %2").arg(ServiceName, bus.lastError().message()));
        // Undoes the first step, so that a failed registration leaves no object behind and can be
        // tried again.
        bus.unregisterObject(ObjectPath);
        return false;
    }
    m_registered = true;
    return true;
}

QStringList ServiceHandler::usableFiles(const QStringList& files, QStringList* missing)
{
    QStringList paths;
    for (const QString& entry : files) {
        QString path;
        if (entry.startsWith(QLatin1Char('/'))) {
            path = entry;
        } else {
            const QUrl url(entry, QUrl::StrictMode);
            if (url.isValid() && url.scheme() == QLatin1String("file") && isLocalHost(url.host()) &&
                url.path().startsWith(QLatin1Char('/')))
                path = url.path();
        }
        if (path.isEmpty()) {
            Log::warning(QStringLiteral("Services: refused (not a local absolute path): %1").arg(entry));
            continue;
        }
        const QFileInfo info(path);
        if (!info.exists()) {
            Log::warning(QStringLiteral("Services: no such file: %1").arg(path));
            if (missing)
                *missing << path;
            continue;
        }
        // Tidies the path as text without resolving symbolic links: "/tmp/x/../a" becomes
        // "/tmp/a".
        paths << QDir::cleanPath(info.absoluteFilePath());
    }
    return paths;
}

// Files win over text, which is used only when no file is usable. Missing files are reported even
// when others remain, and the request goes on with those. A new usable request replaces the one
// still waiting for a click.
void ServiceHandler::runAction(const QStringList& files, const QString& text)
{
    QStringList missing;
    const QStringList paths = usableFiles(m_nameCheck ? m_nameCheck(files) : files, &missing);
    if (!missing.isEmpty() && m_missingFilesReport)
        m_missingFilesReport(missing);
    QString label;
    if (!paths.isEmpty()) {
        m_pasteboard = PasteboardData::withFiles(paths);
        // One file is named in the message, made to fit one line; three files read "3 items".
        label = paths.size() < 2 ? VisibleNames::oneLine(QFileInfo(paths.first()).fileName())
                                 : QStringLiteral("%1 items").arg(paths.size());
    } else if (!text.trimmed().isEmpty()) {
        // Trimming serves only the test for blank text; the text is kept with its outer spaces.
        m_pasteboard = PasteboardData::withText(text);
        label = QStringLiteral("selected text");
    } else {
        // Nothing is kept, so that the next click on a tile is an ordinary one.
        Log::warning(QStringLiteral("Services: runAction was given no usable file or text"));
        return;
    }
    // Set before the grid opens, since openGridAfterWait() opens it only while this is set.
    m_activatedViaServices = true;
    GridStatusMessageController::sharedGridStatusMessageController().showStatusMessage(
        QStringLiteral("Choose action for %1").arg(label));

    GridController* grid = GridController::getGridController();
    // A request can arrive while the program is still starting and the grid is not built. It is
    // then looked for every 0.1 seconds. A second request during the wait replaces the pasteboard
    // but starts no second timer.
    if (grid && grid->gridInitialized()) {
        grid->openGrid();
    } else if (!Scheduler::shared().isPending(m_openGridWait)) {
        m_openGridWait = Scheduler::shared().callEvery(
            OpenGridWait, [this] { openGridAfterWait(); }, this);
    }
}

void ServiceHandler::openGridAfterWait()
{
    GridController* grid = GridController::getGridController();
    if (!grid || !grid->gridInitialized())
        return;
    // Cancelled as soon as the grid is ready, whether or not it is opened, or the repeated call
    // would go on.
    Scheduler::shared().cancel(m_openGridWait);
    m_openGridWait = 0;
    // The request may have been completed meanwhile.
    if (m_activatedViaServices)
        grid->openGrid();
}

void ServiceHandler::shortenURL(const QString& text)
{
    // It lives until its answer has been handled.
    (new ShortenURL)->shortenURL(text);
}

// A wait still running is not cancelled here; it ends by itself once the grid is ready and,
// finding the flag cleared, opens nothing.
void ServiceHandler::activationCompleted()
{
    m_activatedViaServices = false;
    m_pasteboard = PasteboardData();
    GridStatusMessageController::sharedGridStatusMessageController().hideStatusMessage();
}

void ServiceHandler::assignServiceKeys()
{
    UserDefaults& defaults = UserDefaults::standard();
    // Any stored value counts as done; only a missing one lets the keys be assigned.
    if (defaults.objectForKey(AssignedServiceKeysKey).isValid())
        return;
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    const QList<GridActionPtr> actions = database.getAllActions();
    // The stored keys are counted here rather than looked up in the table for every candidate
    // character, and all are written in one transaction: with thousands of tiles the lookups and
    // the commits took seconds.
    QHash<QString, int> storedKeys;
    // Counts, not a set, because several tiles may share a key: with two tiles on "a", moving one
    // leaves a count of 1 and "a" still taken.
    for (const GridActionPtr& action : actions)
        ++storedKeys[action->servicesKey()];
    // value() answers 0 for an unknown key without adding it to the table.
    const auto isTaken = [&storedKeys](const QString& key) { return storedKeys.value(key) > 0; };
    QList<std::pair<qint64, QString>> chosen;
    for (const GridActionPtr& action : actions) {
        // Each choice sees the keys chosen before it, and the others' keys as stored.
        const QString key = GridAction::defaultServicesKeyForName(action->name(), isTaken);
        // The tile's old key is released only after its new one is chosen, so the counts stay true
        // for the tiles that follow.
        --storedKeys[action->servicesKey()];
        ++storedKeys[key];
        chosen.append({action->aId(), key});
    }
    // Tried again at the next launch.
    if (!database.updateServicesKeys(chosen)) {
        Log::error(QStringLiteral("Could not store the tiles' services keys"));
        return;
    }
    defaults.setBool(true, AssignedServiceKeysKey);
}
