/*
 * Runs the launch sequence once, then passes on what reaches the program from outside: addresses,
 * files, launch arguments, status item clicks and menu commands. Other parts are reached through
 * the hooks given to setHooks, which has to come before applicationDidFinishLaunching, as a hook
 * still empty during the launch is skipped and not called later. The launch settles early whether
 * this is a first launch and whether data was migrated, and those two flags steer the tiles,
 * splash screens, service keys, icon update and update check that follow. The delegate also owns
 * one configuration window controller at a time, until a notification says it has finished.
 */
#include "AppDelegate.h"

#include "AboutWindowController.h"
#include "ApplicationQuorvane.h"
#include "InitialDefaults.h"
#include "StoreEditionMigration.h"
#include "UndecodableNames.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "CrashReporter.h"
#include "DefaultApplication.h"
#include "DirectoryLocations.h"
#include "GridAction.h"
#include "GridDatabase.h"
#include "Icons.h"
#include "Leftovers.h"
#include "Log.h"
#include "MoveToApplications.h"
#include "NotificationCenter.h"
#include "ProgramWindows.h"
#include "Scheduler.h"
#include "SettingAddress.h"
#include "SoftwareUpdater.h"
#include "Task.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QWidget>

#include <csignal>

namespace {
// Set to true on a first launch, in place of calling the assignServiceKeys hook.
const QString AssignedServiceKeysKey = QStringLiteral("AssignedServiceKeys");
// Rewritten at the end of each launch; a start that finds it missing, and is no first launch,
// updates the old action icons.
const QString CurrentAppVersionKey = QStringLiteral("CurrentAppVersion");
// Read at each start to choose which tagged versions the updater may offer.
const QString ShowBetaVersionsKey = QStringLiteral("ShowBetaVersions");

void call(const std::function<void()>& hook)
{
    // Calling an empty std::function throws, so an unset hook has to be tested for here.
    if (hook)
        hook();
}
} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), m_launchAtLogin(LaunchAtLogin::programLoginItem(), this)
{
    // The handler is told of finished configurations in general; configFinished itself checks that
    // the one named is the one held here.
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("QVActionConfigFinished"), nullptr,
                                                    [this](const Notification& n) { configFinished(n); });
}

AppDelegate::~AppDelegate()
{
    // The registered lambda captures this, so it must be gone before the object is.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The QPointer turns null when the controller is destroyed elsewhere, so this deletes either a
    // live object or nothing.
    delete m_actionConfigController;
}

void AppDelegate::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
    // Reads from m_hooks, because the parameter has been moved from by now. The three are copies:
    // hooks replaced later reach the request handler only through another setHooks.
    m_openRequests.setHooks({m_hooks.downloadAction, m_hooks.addActionBundlesOrScripts, m_hooks.toggleGrid});
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    // Set before the first step, so that a second call made while the steps are still running
    // returns as well.
    m_launched = true;

    MoveToApplications::promptToMoveIfNeeded();
    CrashReporter::start();

    m_gridDatabase = &GridDatabase::sharedGridDatabase();
    // Asked before the migration and the load, since either may put a database in place and an
    // answer taken later could hide a first launch.
    m_isFirstLaunch = !m_gridDatabase->dbExists();
    // The migration is tried only when there is no database, so existing data is not copied over.
    // It follows that m_didMigrate is true only if m_isFirstLaunch is.
    m_didMigrate = m_isFirstLaunch && copyMasSupportFolder();
    m_gridDatabase->loadDatabase();
    // Files a previous run left behind (it was killed, or the machine stopped) may hold passwords.
    Task::removeStaleTaskDescriptionFiles();
    // Copies made to install files whose names are not valid text, by an earlier run.
    UndecodableNames::removeCopies();
    // Downloads, unpacked archives and half-copied actions of a run that was killed.
    Leftovers::removeLeftovers();
    // After the load and after a migration took over the store edition's preferences.
    setInitialDefaults();
    setupLaunchAtLogin();

    // Three cases: a first launch with nothing migrated gets the starting tiles and the splash
    // screen, a first launch that migrated gets neither, and a later launch gets the update splash
    // if one is required.
    if (m_isFirstLaunch && !m_didMigrate) {
        createFirstLaunchGridActions();
        call(m_hooks.showSplashScreen);
    } else if (!m_isFirstLaunch) {
        call(m_hooks.showSpecialUpdateSplashIfRequired);
    }

    // A reader that went away must fail a write, not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    // Has to precede assignServiceKeys, which belongs to the handler this hook makes.
    call(m_hooks.installServiceHandler);
    // A start that migrated counts as a first launch here too. Tiles made by
    // createFirstLaunchGridActions already carry their keys.
    if (m_isFirstLaunch)
        UserDefaults::standard().setBool(true, AssignedServiceKeysKey);
    else
        call(m_hooks.assignServiceKeys);

    DirectoryLocations::createFilePromiseDirectory();
    call(m_hooks.removeStashlinePromisedFilesDir);
    call(m_hooks.registerHotkeys);
    warnIfZombieEnabled();
    setupUpdater();

    // Both run after this method has returned, in no order that matters.
    Scheduler::shared().callAfter(
        0, [this] { call(m_hooks.prepareGrid); }, this);
    Scheduler::shared().callAfter(
        0, [this] { performPostUpdateTasks(); }, this);
}

bool AppDelegate::copyMasSupportFolder()
{
    // The support folder is the one that holds the grid database.
    const QString supportFolder = QFileInfo(GridDatabase::sharedGridDatabase().dbPath()).absolutePath();
    // Only the path is asked of the database, because during the launch this runs before
    // loadDatabase.
    StoreEditionMigration migration(DirectoryLocations::masApplicationSupportDir(), supportFolder,
                                    StoreEditionMigration::masPreferencesFile(DirectoryLocations::masLibraryDir()));
    return migration.copyMasSupportFolder();
}

void AppDelegate::setInitialDefaults()
{
    InitialDefaults::setInitialDefaults(UserDefaults::standard());
}

void AppDelegate::setupLaunchAtLogin()
{
    m_launchAtLogin.setupLaunchAtLogin();
}

bool AppDelegate::toggleLaunchAtLogin(bool enabled)
{
    return m_launchAtLogin.toggleLaunchAtLogin(enabled);
}

QStringList AppDelegate::firstLaunchActionNames()
{
    QStringList names{QStringLiteral("AirDrop"), QStringLiteral("Twitter"), QStringLiteral("Imgur")};
    const auto& sharingActions = ActionLibraryHooks::shared().sharingServiceActionFiles;
    // The hook may be unset, and then the list stays at the three fixed names. With an "Email"
    // action present the list is Email, AirDrop, Twitter, Imgur, which moves AirDrop from index 0
    // to 1.
    if (sharingActions) {
        for (const ActionFilePtr& action : sharingActions()) {
            if (action && action->actionName() == QLatin1String("Email")) {
                names.prepend(QStringLiteral("Email"));
                break;
            }
        }
    }
    return names;
}

void AppDelegate::createFirstLaunchGridActions()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QFileInfo downloadsInfo(downloads);
    // A canonical path exists only for something that exists; for a missing folder it would be
    // empty.
    if (downloadsInfo.exists()) {
        if (GridActionPtr folder = GridAction::initWithPath(downloadsInfo.canonicalFilePath()))
            folder->createWithReload(false);
    }
    // The desktop's image viewer stands where the picture viewer of the original platform stood.
    const QString viewer = DefaultApplication::desktopFileForMimeType(ImageViewerMimeType);
    if (!viewer.isEmpty()) {
        if (GridActionPtr application = GridAction::initWithPath(viewer))
            application->createWithReload(false);
    }

    const QStringList names = firstLaunchActionNames();
    ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
    for (int i = 0; i < names.size(); ++i) {
        const ActionFilePtr action = parser.getActionWithType(names[i]);
        if (!action)
            continue; // the later names keep their index
        auto gridAction = std::make_shared<GridAction>();
        gridAction->setName(action->actionName());
        // Each is stored before the next key is chosen, so that the keys differ.
        gridAction->setServicesKey(GridAction::defaultServicesKeyForName(action->actionName()));
        gridAction->setIcon(action->icon());
        // The type is the action's name, the key by which getActionWithType finds the action again
        // when the tile is rerun from the debug console.
        gridAction->setType(action->actionName());
        // The index in the list, not a count of tiles made: if Twitter is not found, AirDrop gets
        // 0 and Imgur 2.
        gridAction->setPosition(i);
        gridAction->setCategory(ActionsCategoryId);
        gridAction->setUsingDefaultIcon(true);
        gridAction->createWithReload(false);
    }
}

double AppDelegate::versionNumber(const QString& version)
{
    // The leading number ("12" or "12.5"), read by hand: every start asks, and a regular
    // expression would load its library for this alone.
    qsizetype at = 0;
    while (at < version.size() && version.at(at).isSpace())
        ++at;
    // Gives the index after the last ASCII digit in a row starting at from, or from itself when no
    // digit stands there. The callers use that equality to tell that there was no number.
    const auto digitsFrom = [&](qsizetype from) {
        qsizetype end = from;
        while (end < version.size() && version.at(end) >= u'0' && version.at(end) <= u'9')
            ++end;
        return end;
    };
    qsizetype end = digitsFrom(at);
    if (end == at)
        return 0.0;
    // The point is taken only with a digit behind it. For "12.5.1" end is 2, the digits from 3 end
    // at 4, and "12.5" remains; "12." and "12.x" both stay 12.
    if (end + 1 < version.size() && version.at(end) == u'.' && digitsFrom(end + 1) > end + 1)
        end = digitsFrom(end + 1);
    return version.mid(at, end - at).toDouble();
}

void AppDelegate::performPostUpdateTasks()
{
    const double version = versionNumber(QStringLiteral(QV_VERSION));
    UserDefaults& defaults = UserDefaults::standard();
    // Because the version is stored right below, the icons are updated on one start and not again.
    // A first launch stores it too, so the start after it skips the update.
    if (!defaults.hasStoredValue(CurrentAppVersionKey) && !m_isFirstLaunch)
        Icons::sharedIcons().updateOutdatedActionIcons();
    defaults.setObject(version, CurrentAppVersionKey);
}

void AppDelegate::setupUpdater()
{
    UserDefaults& defaults = UserDefaults::standard();
    SoftwareUpdater& updater = SoftwareUpdater::sharedUpdater();
    // The list of versions goes where the other downloads go: a folder that a later start removes when
    // this one was ended before it could.
    updater.setTemporaryFolders(&DirectoryLocations::uniqueTemporaryDirectory,
                                [](const QString& folder) { return Leftovers::removeTree(folder); });
    // These are starting values, written only while no setting for automatic checks exists, so
    // that later choices are kept.
    if (!SoftwareUpdater::hasAutomaticChecksSetting()) {
        updater.setAutomaticallyChecksForUpdates(true);
        defaults.setBool(false, ShowBetaVersionsKey);
        updater.setSendsSystemProfile(true);
        updater.setUpdateCheckInterval(86400);
        defaults.synchronize();
    }
    // Worked out afresh at each start and set before the check below, which depends on it.
    updater.setAllowedTags(defaults.boolForKey(ShowBetaVersionsKey) ? QStringList{QStringLiteral("beta")}
                                                                    : QStringList());
    // A first launch has just switched the checks on but makes none itself; the next start is the
    // first to check.
    if (!m_isFirstLaunch && updater.automaticallyChecksForUpdates())
        updater.checkForUpdatesInBackground();
}

void AppDelegate::warnIfZombieEnabled()
{
    // Only the presence of the variables counts; their values are not read.
    if (qEnvironmentVariableIsSet("NSZombieEnabled") ||
        qEnvironmentVariableIsSet("NSAutoreleaseFreedObjectCheckEnabled"))
        Log::warning(QStringLiteral("NSZombieEnabled/NSAutoreleaseFreedObjectCheckEnabled enabled!"));
}

void AppDelegate::handleURLEvent(const QString& url)
{
    m_openRequests.handleURLEvent(url);
}

bool AppDelegate::openFile(const QString& path)
{
    return m_openRequests.openFile(path);
}

void AppDelegate::openFiles(const QStringList& paths)
{
    m_openRequests.openFiles(paths);
}

void AppDelegate::handleLaunchArguments(const QStringList& arguments, const QString& workingDirectory)
{
    // The directory comes with the arguments because a later launch may have been made from a
    // different one than this process has.
    m_openRequests.handleLaunchArguments(LaunchArguments::parse(arguments, workingDirectory));
}

void AppDelegate::setActionConfigController(QObject* controller)
{
    // Without this return, handing over the held controller again would schedule the deletion of
    // the very object that is kept.
    if (controller == m_actionConfigController)
        return;
    // A second controller replaces the first, which the delegate no longer keeps.
    if (m_actionConfigController)
        m_actionConfigController->deleteLater();
    m_actionConfigController = controller;
}

void AppDelegate::configFinished(const Notification& notification)
{
    // The first test matters when nothing is held: a notification without an object would
    // otherwise equal the null pointer and pass.
    if (!m_actionConfigController || notification.object != m_actionConfigController)
        return;
    // Deleted later, since the controller's own code may still be running further up the stack
    // when it announces that it has finished.
    m_actionConfigController->deleteLater();
    // Cleared at once, because the object lives on until the event loop deletes it and a repeated
    // notification would still match.
    m_actionConfigController = nullptr;
}

QList<QWidget*> AppDelegate::waitingWindows()
{
    QList<QWidget*> waiting;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const QString role = ProgramWindows::role(window);
        if ((role == ProgramWindows::ActionConfig || role == ProgramWindows::Preferences) && window->isVisible() &&
            !window->isActiveWindow())
            waiting << window;
    }
    QWidget* about = ApplicationQuorvane::aboutWindow();
    if (about && about->isVisible() && !about->isActiveWindow())
        waiting << about;
    return waiting;
}

void AppDelegate::statusItemClicked()
{
    const QList<QWidget*> waiting = waitingWindows();
    // No active window means that the user is in another application. Preferences waiting behind
    // that application are raised, but if they wait behind another active window of this program,
    // the click toggles the grid.
    if (!waiting.isEmpty() && !QApplication::activeWindow()) {
        QWidget* window = waiting.last();
        window->raise();
        window->activateWindow();
        return;
    }
    call(m_hooks.toggleGrid);
}

void AppDelegate::showSplashScreen()
{
    // The hook closes the grid itself, as the launch sequence needs it to.
    if (m_hooks.showSplashScreen)
        m_hooks.showSplashScreen();
    else
        call(m_hooks.closeGrid);
}

void AppDelegate::showAboutWindow()
{
    AboutWindowController::sharedAboutWindowController().showWindow();
    call(m_hooks.closeGrid);
}

QUrl AppDelegate::supportMailURL()
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(SettingAddress::emailAddress(SupportEmailAddressKey));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Quorvane 3"));
    url.setQuery(query);
    return url;
}

void AppDelegate::contactSupport()
{
    const QUrl url = supportMailURL();
    // The path holds the address. Testing the whole URL would not do, as scheme and subject are
    // there even without an address.
    if (!url.path().isEmpty())
        QDesktopServices::openUrl(url);
    call(m_hooks.closeGrid);
}

void AppDelegate::showAPIDocs()
{
    const QUrl url = SettingAddress::webPage(APIDocumentationURLKey);
    // With no page set nothing is opened, yet the grid still closes.
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
    call(m_hooks.closeGrid);
}
