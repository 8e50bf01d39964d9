/*
 * Drives AppDelegate's launch and its smaller duties against a temporary home, with the grid,
 * splash and hotkey work replaced by counting hooks. The fixture resets the shared singletons,
 * puts the Scheduler on a fake clock and collects log lines, so deferred steps run only when a
 * test advances the time. A parameterized test walks four kinds of launch through one sequence:
 * prepare the files on disk, launch, check the immediate effects, then advance the clock and check
 * the deferred ones. Tests that need a later launch load the shared database once and reset it,
 * which leaves its file behind.
 */
#include "AppDelegate.h"

#include "HttpServer.h"
#include "TestEnvironment.h"

#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "BundleLocator.h"
#include "DirectoryLocations.h"
#include "GridDatabase.h"
#include "Icons.h"
#include "Leftovers.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "SoftwareUpdater.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace {
// Creates the parent folders by cutting the last path component. The assertion leaves only this
// function, so a caller goes on after a failure.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

// How often the hooks ran in the current test. A new fixture object is made for every test, so the
// counts start at zero.
struct Calls {
    int prepareGrid = 0;
    int showSplashScreen = 0;
    int showSpecialUpdateSplash = 0;
    int installServiceHandler = 0;
    int assignServiceKeys = 0;
    int removeStashlinePromisedFilesDir = 0;
    int registerHotkeys = 0;
    int libraryRebuilds = 0; // the icon renewal rebuilds the grid through the action library
};

// The hooks and the log sink capture this object, which is why useDelegate() is meant for
// delegates that live no longer than the test body.
class AppDelegateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // With the fake clock nothing deferred runs by itself, so a test can look at the state
        // between the launch and its later steps.
        Scheduler::shared().useFakeClock(true);
        // The database, the icons and the parsed actions are process-wide and would otherwise
        // carry over from the test before.
        GridDatabase::resetSharedGridDatabase();
        Icons::resetSharedIcons();
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
        // This hook belongs to the action library and is counted apart from the delegate's own
        // prepareGrid, so a rebuild caused by the icon renewal can be told from the one at launch.
        ActionLibraryHooks::shared().prepareGrid = [this] { ++m_calls.libraryRebuilds; };
        ActionLibraryHooks::shared().sharingServiceActionFiles = nullptr;
        Log::setSink([this](const QString& line) { m_log << line; });
        // TearDown() relies on this order: index 0 is the configuration path, index 1 the data
        // path.
        m_saved = {qgetenv("XDG_CONFIG_DIRS"), qgetenv("XDG_DATA_DIRS")};
        // The machine's own default applications don't count.
        qputenv("XDG_CONFIG_DIRS", (TestEnvironment::home() + QStringLiteral("/system/etc")).toUtf8());
        qputenv("XDG_DATA_DIRS", (TestEnvironment::home() + QStringLiteral("/system/share")).toUtf8());
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_DIRS", m_saved[0]);
        qputenv("XDG_DATA_DIRS", m_saved[1]);
        // The hook captures this fixture and must not outlive it.
        ActionLibraryHooks::shared().prepareGrid = nullptr;
        GridDatabase::resetSharedGridDatabase();
        Icons::resetSharedIcons();
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // Call it before applicationDidFinishLaunching(), or the launch runs without the counters.
    void useDelegate(AppDelegate& delegate)
    {
        AppDelegate::Hooks hooks;
        hooks.prepareGrid = [this] { ++m_calls.prepareGrid; };
        hooks.showSplashScreen = [this] { ++m_calls.showSplashScreen; };
        hooks.showSpecialUpdateSplashIfRequired = [this] { ++m_calls.showSpecialUpdateSplash; };
        hooks.installServiceHandler = [this] { ++m_calls.installServiceHandler; };
        hooks.assignServiceKeys = [this] { ++m_calls.assignServiceKeys; };
        hooks.removeStashlinePromisedFilesDir = [this] { ++m_calls.removeStashlinePromisedFilesDir; };
        hooks.registerHotkeys = [this] { ++m_calls.registerHotkeys; };
        delegate.setHooks(hooks);
    }

    Calls m_calls;
    QStringList m_log;
    QList<QByteArray> m_saved;
};

// What the disk holds before the launch: nothing, a database and preferences in the older store,
// or a database at the default path with or without a stored version.
enum class Kind { FirstLaunch, FirstLaunchThatMigrated, LaterLaunch, LaterLaunchWithoutVersion };

// One row of the launch table: the starting state and the counts expected after it. The rows are
// filled by position, so a new field needs a value at the same place in all of them.
struct LaunchKind {
    const char* what;
    Kind kind;
    bool firstLaunch;
    bool migrated;
    int defaultTiles; // Downloads and the image viewer
    int splash;
    int specialUpdateSplash;
    int assignServiceKeys;
    int backgroundChecks;
    int iconRenewals;
};

// A migrated first launch counts as a first one but gets neither default tiles nor splash, because
// it brings its own grid. The last two rows differ only in the stored version: without it the
// icons are renewed once.
const LaunchKind LaunchKinds[] = {
    {"FirstLaunch", Kind::FirstLaunch, true, false, 2, 1, 0, 0, 0, 0},
    {"FirstLaunchThatMigrated", Kind::FirstLaunchThatMigrated, true, true, 0, 0, 0, 0, 0, 0},
    {"LaterLaunch", Kind::LaterLaunch, false, false, 0, 0, 1, 1, 1, 0},
    {"LaterLaunchWithoutCurrentAppVersion", Kind::LaterLaunchWithoutVersion, false, false, 0, 0, 1, 1, 1, 1},
};

// GoogleTest finds this function through the type's namespace and prints the name instead of the
// raw bytes of the row.
void PrintTo(const LaunchKind& kind, std::ostream* out)
{
    *out << kind.what;
}

class AppDelegateLaunchTest : public AppDelegateTest, public testing::WithParamInterface<LaunchKind> {};
} // namespace

TEST_P(AppDelegateLaunchTest, LaunchSequence)
{
    const LaunchKind& c = GetParam();
    const QString home = TestEnvironment::home();

    // What every machine may have: a Downloads folder and a default image viewer.
    QDir().mkpath(home + QStringLiteral("/Downloads"));
    writeFile(home + QStringLiteral("/.local/share/applications/viewer.desktop"),
              "[Desktop Entry]\nType=Application\nName=Image Viewer\nExec=viewer %f\n");
    writeFile(home + QStringLiteral("/.config/mimeapps.list"), "[Default Applications]\nimage/png=viewer.desktop\n");

    QString previousDatabase;
    // The migration source is a copy of the bundled database plus a preferences file whose icon
    // size of 80 must turn up in the new defaults.
    if (c.kind == Kind::FirstLaunchThatMigrated) {
        const QString store = DirectoryLocations::masApplicationSupportDir();
        QDir().mkpath(store);
        previousDatabase = store + QStringLiteral("/Actions.qvdb");
        ASSERT_TRUE(QFile::copy(BundleLocator::pathForResource(QStringLiteral("Actions.qvdb")), previousDatabase));
        writeFile(DirectoryLocations::masLibraryDir() + QStringLiteral("/Preferences/com.belmoxa.Quorvane3.plist"),
                  "<plist><dict><key>GridIconSize</key><integer>80</integer></dict></plist>");
    } else if (c.kind != Kind::FirstLaunch) {
        previousDatabase = GridDatabase::defaultDbPath();
        // Loading creates the database file, and the reset drops the shared object, so the
        // delegate has to open the file as a new process would.
        GridDatabase::sharedGridDatabase().loadDatabase();
        GridDatabase::resetSharedGridDatabase();
        // The stored "off" is what the login item must return to at the end of the test.
        UserDefaults::standard().setBool(false, QStringLiteral("LaunchAtLogin"));
        // Without a stored yes to automatic checks the later launches would have no background
        // check to count.
        UserDefaults::standard().setBool(true, SoftwareUpdater::AutomaticChecksKey);
        if (c.kind == Kind::LaterLaunch)
            UserDefaults::standard().setObject(3.4, QStringLiteral("CurrentAppVersion"));
    }
    qint64 tilesBefore = 0;
    // Counts the tiles with a separate database object that is gone before the delegate starts. A
    // plain first launch has no database and keeps 0, so its two default tiles are the whole grid.
    if (!previousDatabase.isEmpty()) {
        GridDatabase probe(previousDatabase);
        probe.loadDatabase();
        tilesBefore = probe.getAllActions().size();
    }

    // The spy is connected before the launch because the check starts during it.
    QSignalSpy checks(&SoftwareUpdater::sharedUpdater(), &SoftwareUpdater::checkStarted);
    AppDelegate delegate;
    useDelegate(delegate);
    delegate.applicationDidFinishLaunching();
    delegate.applicationDidFinishLaunching(); // runs once only

    EXPECT_EQ(delegate.isFirstLaunch(), c.firstLaunch);
    EXPECT_EQ(delegate.didMigrate(), c.migrated);
    ASSERT_TRUE(delegate.gridDatabase());
    const QList<GridActionPtr> tiles = delegate.gridDatabase()->getAllActions();
    // For a migrated launch this compares the new grid with the old one: the same number of tiles,
    // none added.
    EXPECT_EQ(tiles.size(), tilesBefore + c.defaultTiles);
    if (c.defaultTiles) {
        QStringList types;
        for (const GridActionPtr& tile : tiles)
            types << tile->type();
        EXPECT_TRUE(types.contains(QStringLiteral("Move Files"))) << types.join(", ").toStdString();
        EXPECT_TRUE(types.contains(QStringLiteral("Open Application"))) << types.join(", ").toStdString();
    }
    EXPECT_EQ(m_calls.showSplashScreen, c.splash);
    EXPECT_EQ(m_calls.showSpecialUpdateSplash, c.specialUpdateSplash);
    EXPECT_EQ(m_calls.installServiceHandler, 1);
    EXPECT_EQ(m_calls.assignServiceKeys, c.assignServiceKeys);
    // A first launch stores the value and skips the hook. A later one calls the hook, which only
    // counts here, so nothing is stored.
    EXPECT_EQ(UserDefaults::standard().hasStoredValue(QStringLiteral("AssignedServiceKeys")), c.firstLaunch);
    EXPECT_EQ(m_calls.registerHotkeys, 1);
    EXPECT_EQ(m_calls.removeStashlinePromisedFilesDir, 1);
    EXPECT_TRUE(QFileInfo(DirectoryLocations::filePromiseDirectory()).isDir());
    EXPECT_EQ(checks.count(), c.backgroundChecks);
    EXPECT_TRUE(SoftwareUpdater::hasAutomaticChecksSetting());
    EXPECT_TRUE(UserDefaults::standard().isRegistered(QStringLiteral("PlaySounds")));
    if (c.migrated) {
        EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("GridIconSize")), 80);
    }

    // The deferred steps run after the launch method has returned.
    EXPECT_EQ(m_calls.prepareGrid, 0);
    EXPECT_EQ(m_calls.libraryRebuilds, 0);
    // Advancing by 0 seconds runs the steps that are already due, but not the login item's, which
    // waits a minute.
    Scheduler::shared().advance(0);
    EXPECT_EQ(m_calls.prepareGrid, 1);
    EXPECT_EQ(m_calls.libraryRebuilds, c.iconRenewals);
    // Holds for all kinds: the 3.4 stored for a later launch is replaced and a missing version is
    // filled in.
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey(QStringLiteral("CurrentAppVersion")), 3.5);

    // The login item: on at once on the first run, the stored choice a minute later otherwise.
    const LoginItem& loginItem = delegate.launchAtLogin().loginItem();
    EXPECT_EQ(loginItem.isEnabled(), c.firstLaunch);
    if (!c.firstLaunch) {
        // Switched on by hand first. The item is already off, so without this the check after a
        // minute would pass even if the stored choice were not applied.
        ASSERT_TRUE(loginItem.setEnabled(true));
        Scheduler::shared().advance(60);
        EXPECT_FALSE(loginItem.isEnabled());
    }
}

// The row's name becomes part of the test's name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Kinds, AppDelegateLaunchTest, testing::ValuesIn(LaunchKinds),
                         [](const testing::TestParamInfo<LaunchKind>& info) { return std::string(info.param.what); });

TEST_F(AppDelegateTest, FirstLaunchTilesOfBuiltInActionsKeepTheirIndex)
{
    // Without sharing actions the list is fixed. It holds names only and says nothing about
    // whether such an action is installed.
    EXPECT_EQ(AppDelegate::firstLaunchActionNames(),
              (QStringList{QStringLiteral("AirDrop"), QStringLiteral("Twitter"), QStringLiteral("Imgur")}));
    // "Email" leads when the sharing actions have it; "AirDrop" and "Twitter" are not installed here.
    auto email = std::make_shared<ActionFile>();
    email->setActionName(QStringLiteral("Email"));
    ActionLibraryHooks::shared().sharingServiceActionFiles = [email] { return QList<ActionFilePtr>{email}; };
    // The commented header is what the parser reads, and it makes "Imgur" an installed action for
    // this test.
    writeFile(DirectoryLocations::userActionsDirectory() + QStringLiteral("/Imgur.quorvane"),
              "# Quorvane Action Info\n# Name: Imgur\n# Description: Shares images.\n# Handles: Files\n"
              "# Creator: Quorvane tests\n# URL: https://example.invalid/imgur\n\nputs 1\n");
    // Drops what an earlier lookup may have cached, so that the new file is seen.
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    ASSERT_EQ(AppDelegate::firstLaunchActionNames(), (QStringList{QStringLiteral("Email"), QStringLiteral("AirDrop"),
                                                                  QStringLiteral("Twitter"), QStringLiteral("Imgur")}));

    GridDatabase::sharedGridDatabase().loadDatabase();
    AppDelegate delegate;
    // Called directly, without a launch, so that only the tiles for the listed names are created.
    delegate.createFirstLaunchGridActions();
    QMap<QString, GridActionPtr> byType;
    for (const GridActionPtr& tile : GridDatabase::sharedGridDatabase().getAllActions())
        byType.insert(tile->type(), tile);
    ASSERT_TRUE(byType.contains(QStringLiteral("Imgur")));
    ASSERT_TRUE(byType.contains(QStringLiteral("Email")));
    EXPECT_FALSE(byType.contains(QStringLiteral("Twitter")));
    EXPECT_EQ(byType[QStringLiteral("Email")]->position(), 0);
    // A tile's position is its index in the list of names: Email 0, AirDrop 1, Twitter 2, Imgur 3.
    // Names that are not installed leave their place empty and don't move the later ones up.
    EXPECT_EQ(byType[QStringLiteral("Imgur")]->position(), 3);
    EXPECT_EQ(byType[QStringLiteral("Imgur")]->category(), ActionsCategoryId);
    EXPECT_TRUE(byType[QStringLiteral("Imgur")]->usingDefaultIcon());
    // Two tiles created in one go must not share a key.
    EXPECT_NE(byType[QStringLiteral("Email")]->servicesKey(), byType[QStringLiteral("Imgur")]->servicesKey());
    EXPECT_EQ(m_calls.libraryRebuilds, 0); // stored without rebuilding the grid
}

// Only the first number and its first fraction count, so "3.5.1" gives 3.5 and "10.25.3b" gives
// 10.25; text without a leading number gives 0.
TEST_F(AppDelegateTest, VersionNumbersAreTheirLeadingDecimal)
{
    const struct {
        const char* version;
        double number;
    } versions[] = {{"3.5.1", 3.5}, {"3.5", 3.5}, {"4", 4.0}, {"10.25.3b", 10.25}, {"beta", 0.0}};
    for (const auto& v : versions)
        EXPECT_DOUBLE_EQ(AppDelegate::versionNumber(QLatin1String(v.version)), v.number) << v.version;
}

TEST_F(AppDelegateTest, ConfigurationWindowIsHeldUntilItsOwnFinishArrives)
{
    AppDelegate delegate;
    // A QPointer turns null when its object is deleted, which is how the test sees the moment of
    // deletion.
    QPointer<QObject> first = new QObject;
    QPointer<QObject> other = new QObject;
    delegate.setActionConfigController(first);

    // The notification's name matches but its sender does not, so the delegate keeps its
    // controller.
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVActionConfigFinished"), other);
    EXPECT_EQ(delegate.actionConfigController(), first.data());
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVActionConfigFinished"), first);
    EXPECT_EQ(delegate.actionConfigController(), nullptr);
    // The controller is released with a deferred delete, which needs an event loop. Sending these
    // events by hand stands in for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // A second controller stored before the first finished replaces it.
    QPointer<QObject> second = new QObject;
    QPointer<QObject> third = new QObject;
    delegate.setActionConfigController(second);
    delegate.setActionConfigController(third);
    EXPECT_EQ(delegate.actionConfigController(), third.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The replaced controller is deleted without ever having posted its notification.
    EXPECT_TRUE(second.isNull());
    EXPECT_FALSE(third.isNull());
    // The delegate was never given this object, so the test deletes it.
    delete other;
}

TEST_F(AppDelegateTest, TheDebuggingEnvironmentIsOnlyLogged)
{
    AppDelegate delegate;
    delegate.warnIfZombieEnabled();
    EXPECT_TRUE(m_log.isEmpty());
    // An empty value is enough: the variable's presence counts, not its content.
    qputenv("NSZombieEnabled", "");
    delegate.warnIfZombieEnabled();
    // Removed before the check, so that a failure leaves nothing in the environment for later
    // tests.
    qunsetenv("NSZombieEnabled");
    EXPECT_EQ(m_log, QStringList{QStringLiteral("NSZombieEnabled/NSAutoreleaseFreedObjectCheckEnabled enabled!")});
}

TEST_F(AppDelegateTest, LaunchRemovesTaskDescriptionFilesLeftByAnEarlierRun)
{
    // An earlier run that was killed left its files, one with a password in it.
    GridDatabase::sharedGridDatabase().loadDatabase();
    GridDatabase::resetSharedGridDatabase();
    const QString tasks = DirectoryLocations::applicationSupportDirectory() + QStringLiteral("/Tasks");
    writeFile(tasks + QStringLiteral("/task-12345"), "VARIABLE: \"password\" \"c2VjcmV0\"");
    writeFile(tasks + QStringLiteral("/task-67891"), "EVENT: \"clicked\"");
    // Stands in the same folder but lacks the "task-" prefix, so the removal must pass it over.
    writeFile(tasks + QStringLiteral("/notes.txt"), "not a task file");

    AppDelegate delegate;
    useDelegate(delegate);
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(QFileInfo::exists(tasks + QStringLiteral("/task-12345")));
    EXPECT_FALSE(QFileInfo::exists(tasks + QStringLiteral("/task-67891")));
    EXPECT_TRUE(QFileInfo::exists(tasks + QStringLiteral("/notes.txt")));
}

TEST_F(AppDelegateTest, LaunchLeavesTaskDescriptionFilesTheUserKeeps)
{
    GridDatabase::sharedGridDatabase().loadDatabase();
    GridDatabase::resetSharedGridDatabase();
    // Must be stored before the launch, which does the removal.
    UserDefaults::standard().setBool(true, QStringLiteral("KeepTaskDescriptionFiles"));
    const QString kept = DirectoryLocations::applicationSupportDirectory() + QStringLiteral("/Tasks/task-12345");
    writeFile(kept, "EVENT: \"clicked\"");

    AppDelegate delegate;
    useDelegate(delegate);
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(QFileInfo::exists(kept));
}

// The list of versions is read whole: a server that sends more than a list holds is refused, and the
// list's folder is one that a later start removes when this one was killed during the check.
TEST_F(AppDelegateTest, TheUpdateCheckRefusesAnOversizedListOfVersions)
{
    GridDatabase::sharedGridDatabase().loadDatabase();
    GridDatabase::resetSharedGridDatabase();
    // Allows the background check that the first case depends on.
    UserDefaults::standard().setBool(true, SoftwareUpdater::AutomaticChecksKey);
    HttpServer server;
    ASSERT_TRUE(server.start());
    UserDefaults::standard().setObject(server.baseUrl() + QStringLiteral("/versions"), SoftwareUpdater::FeedURLKey);
    const QString limit = QStringLiteral("1.0 MB, the most a list of versions may hold.");
    struct Case {
        const char* label;
        bool asked;               // else the check the launch starts in the background
        QByteArray contentLength; // empty: none is sent
        QString reason;
    };
    // The order matters: applicationDidFinishLaunching() acts only once per delegate, and both
    // cases share one, so the launch case must have its single run. The first case is refused on
    // the announced 4 MB alone, the second only once the received bytes pass 1 MB.
    const std::vector<Case> cases = {
        {"an announced length", false, QByteArray::number(4 * 1024 * 1024),
         QStringLiteral("was refused: the server announced 4.0 MB, more than ") + limit},
        {"no length", true, QByteArray(), QStringLiteral("was stopped: it passed ") + limit},
    };
    SoftwareUpdater& updater = SoftwareUpdater::sharedUpdater();
    AppDelegate delegate;
    useDelegate(delegate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QStringList folders;
        // The handler runs while the check waits for its answer, the one moment when the check's
        // temporary folder can be seen.
        server.route("/versions", [&](const HttpServer::Request&) {
            folders = QDir(QDir::tempPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            HttpServer::Response response{200, "text/plain", QByteArray(64 * 1024, '9'), {}};
            // The 64 KB body is sent 64 times, which makes 4 MB.
            response.repeatUpTo = 4 * 1024 * 1024;
            response.contentLength = c.contentLength;
            return response;
        });
        bool finished = false;
        const QMetaObject::Connection connection =
            QObject::connect(&updater, &SoftwareUpdater::checkFinished, [&] { finished = true; });
        const std::size_t alertsBefore = TestEnvironment::alerts().size();
        if (c.asked)
            updater.checkForUpdates();
        else
            delegate.applicationDidFinishLaunching();
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return finished; }, 30000));
        // The handler writes to `finished`, which ends with this round of the loop, while the
        // updater lives on.
        QObject::disconnect(connection);

        // Here and after the check the whole temporary directory is counted, so nothing else may
        // leave a folder in it.
        ASSERT_EQ(folders.size(), 1) << folders.join(", ").toStdString();
        // The owner mark in the name is what lets a later start tell whose folder it is.
        EXPECT_TRUE(folders[0].startsWith(Leftovers::TemporaryFolderPrefix + Leftovers::ownerMark() + QLatin1Char('-')))
            << folders[0].toStdString();
        EXPECT_TRUE(QDir(QDir::tempPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        const QString warning = m_log.filter(QStringLiteral("The update check could not read")).join(QLatin1Char('\n'));
        EXPECT_TRUE(warning.contains(c.reason)) << warning.toStdString();
        // Otherwise the first case's warning would still be found in the second.
        m_log.clear();
        // Only a check the user asked for reports its failure in an alert; the one at launch just
        // logs it.
        if (c.asked) {
            ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
            EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("The update check failed"));
            EXPECT_TRUE(TestEnvironment::alerts().back().text.contains(c.reason))
                << TestEnvironment::alerts().back().text.toStdString();
        } else {
            EXPECT_EQ(TestEnvironment::alerts().size(), alertsBefore);
        }
    }
}
