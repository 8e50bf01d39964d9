/*
 * Checks how the launch at login choice in the user defaults and the autostart entry on disk are
 * kept in step. A first run stores the choice as on and writes the entry at once; a later launch
 * waits ApplyDelaySeconds and then applies whatever choice is stored at that moment. The tests
 * prepare the entry and the stored choice, call setupLaunchAtLogin and move the scheduler's fake
 * clock by hand. What happened is read from the entry file and the captured log.
 */
#include "LaunchAtLogin.h"

#include "TestEnvironment.h"

#include "Log.h"
#include "Scheduler.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {
class LaunchAtLoginTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock has to be on before setupLaunchAtLogin schedules its delayed step, so
        // that advance() alone decides when it runs.
        Scheduler::shared().useFakeClock(true);
        Log::setSink([this](const QString& line) { m_log << line; });
    }

    // Builds a new but equal item on each call. The tests can thus look at the entry independently
    // of the item handed to LaunchAtLogin.
    LoginItem item() const
    {
        return LoginItem(QStringLiteral("quorvane"), QStringLiteral("Quorvane"), QStringLiteral("/usr/bin/quorvane"));
    }

    QStringList m_log;
};
} // namespace

TEST_F(LaunchAtLoginTest, FirstRunSwitchesTheLoginItemOnAtOnce)
{
    LaunchAtLogin launchAtLogin(item());
    launchAtLogin.setupLaunchAtLogin();
    // Nothing was stored before setup, which is what makes this a first run; the choice must now
    // be stored and not just be a registered default.
    EXPECT_TRUE(UserDefaults::standard().hasStoredValue(LaunchAtLogin::DefaultsKey));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(LaunchAtLogin::DefaultsKey));
    EXPECT_TRUE(item().isEnabled());
    EXPECT_EQ(item().entryPath(), TestEnvironment::home() + QStringLiteral("/.config/autostart/quorvane.desktop"));
    EXPECT_FALSE(launchAtLogin.isApplyPending());
}

TEST_F(LaunchAtLoginTest, LaterLaunchesApplyTheChoiceReadAMinuteAfterStart)
{
    const struct {
        const char* what;
        bool entryBefore;
        bool storedAtLaunch;
        // Empty means that the user changes nothing during the wait. A value is stored one second
        // before the delay ends and must beat storedAtLaunch.
        std::optional<bool> changedMeanwhile;
        bool expected;
    } cases[] = {
        {"stored off removes the entry", true, false, std::nullopt, false},
        {"stored on writes a missing entry", false, true, std::nullopt, true},
        {"switched on meanwhile wins", true, false, true, true},
        {"switched off meanwhile wins", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scheduler::shared().reset();
        // Chosen again after the reset, so that this case too runs on hand-moved time.
        Scheduler::shared().useFakeClock(true);
        ASSERT_TRUE(item().setEnabled(c.entryBefore));
        // A stored value must exist before setup, or the launch would count as a first run and
        // switch the item on at once.
        UserDefaults::standard().setBool(c.storedAtLaunch, LaunchAtLogin::DefaultsKey);

        LaunchAtLogin launchAtLogin(item());
        launchAtLogin.setupLaunchAtLogin();
        EXPECT_EQ(item().isEnabled(), c.entryBefore);
        // One second short of the delay the entry must be as it was; the advance(1) below reaches
        // the moment of applying. In "switched on meanwhile wins" the entry is there, off is
        // stored at launch and on just before the end, so the entry stays.
        Scheduler::shared().advance(LaunchAtLogin::ApplyDelaySeconds - 1);
        EXPECT_EQ(item().isEnabled(), c.entryBefore);
        if (c.changedMeanwhile)
            UserDefaults::standard().setBool(*c.changedMeanwhile, LaunchAtLogin::DefaultsKey);
        Scheduler::shared().advance(1);
        EXPECT_EQ(item().isEnabled(), c.expected);
        EXPECT_FALSE(launchAtLogin.isApplyPending());
    }
}

TEST_F(LaunchAtLoginTest, FailuresAreLoggedAndTheStoredChoiceKept)
{
    // A file where the autostart folder belongs makes every change fail.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation));
    QFile blocker(LoginItem::autostartDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LaunchAtLogin launchAtLogin(item());
    launchAtLogin.setupLaunchAtLogin();
    EXPECT_TRUE(m_log.contains(QStringLiteral("Couldn't add Helper App to launch at login item list.")));
    // The entry could not be written, yet the choice stays on.
    EXPECT_TRUE(UserDefaults::standard().boolForKey(LaunchAtLogin::DefaultsKey));

    ASSERT_TRUE(blocker.remove());
    // With the blocking file gone, the entry's own path becomes a folder with something in it,
    // which can't be removed as a file would be.
    ASSERT_TRUE(QDir().mkpath(item().entryPath() + QStringLiteral("/inside")));
    EXPECT_FALSE(launchAtLogin.toggleLaunchAtLogin(false));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Couldn't remove Helper App from launch at login item list.")));
}

TEST_F(LaunchAtLoginTest, NoChangeAfterTheOwnerIsGone)
{
    UserDefaults::standard().setBool(false, LaunchAtLogin::DefaultsKey);
    ASSERT_TRUE(item().setEnabled(true));
    {
        // The inner scope destroys the object while its delayed step is still pending. Off is
        // stored and the entry exists, so a step that still ran would remove the entry.
        LaunchAtLogin launchAtLogin(item());
        launchAtLogin.setupLaunchAtLogin();
    }
    Scheduler::shared().advance(LaunchAtLogin::ApplyDelaySeconds);
    EXPECT_TRUE(item().isEnabled());
}

TEST_F(LaunchAtLoginTest, ALaterLaunchMakesItsOwnEntryNameTheRunningProgramAtOnceAndLeavesTheUsersEntry)
{
    // Same entry name as item() but another program path, so both share one file and differ in its
    // text.
    const LoginItem earlierBuild(QStringLiteral("quorvane"), QStringLiteral("Quorvane"),
                                 QStringLiteral("/home/me/clone/build/release/bin/quorvane"));
    const QByteArray usersEntry = "[Desktop Entry]\nType=Application\nName=My Quorvane\nExec=/opt/q/quorvane\n";
    const struct {
        const char* what;
        bool usersOwn;
        bool stored;
    } cases[] = {
        {"the program's entry, launch at login on", false, true},
        {"the program's entry, launch at login off", false, false},
        {"the user's entry, launch at login on", true, true},
        {"the user's entry, launch at login off", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scheduler::shared().reset();
        Scheduler::shared().useFakeClock(true);
        // The cases share one entry path, so what the case before left there is cleared first.
        QFile::remove(item().entryPath());
        if (c.usersOwn) {
            TestEnvironment::writeFile(item().entryPath(), usersEntry);
        } else {
            ASSERT_TRUE(earlierBuild.setEnabled(true));
        }
        UserDefaults::standard().setBool(c.stored, LaunchAtLogin::DefaultsKey);

        LaunchAtLogin launchAtLogin(item());
        launchAtLogin.setupLaunchAtLogin();
        // Read before the clock moves: the program's own entry already names the running program
        // even when off is stored, and is removed only once the delay has passed.
        EXPECT_EQ(TestEnvironment::readFile(item().entryPath()), c.usersOwn ? usersEntry : item().entryText().toUtf8());
        Scheduler::shared().advance(LaunchAtLogin::ApplyDelaySeconds);
        if (c.usersOwn) {
            EXPECT_EQ(TestEnvironment::readFile(item().entryPath()), usersEntry);
        } else {
            EXPECT_EQ(QFileInfo::exists(item().entryPath()), c.stored);
        }
    }
}

TEST_F(LaunchAtLoginTest, ABuildCopysLaunchLeavesTheLoginItemOfAnInstalledCopyAlsoWhenTheChoiceIsApplied)
{
    // An installed copy beside its shared resources; the item's own program is no installed copy.
    const QString installed = TestEnvironment::home() + QStringLiteral("/.local/bin/quorvane");
    ASSERT_TRUE(QDir().mkpath(TestEnvironment::home() + QStringLiteral("/.local/bin")));
    ASSERT_TRUE(QDir().mkpath(TestEnvironment::home() + QStringLiteral("/.local/share/quorvane")));
    // The link gives the installed path an existing executable to point to, without needing the
    // real program.
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/true"), installed));
    const LoginItem installedItem(QStringLiteral("quorvane"), QStringLiteral("Quorvane"), installed);
    ASSERT_TRUE(installedItem.setEnabled(true));
    // With on stored, the delayed step has reason to write an entry for this build, so an
    // unchanged file shows that it held back.
    UserDefaults::standard().setBool(true, LaunchAtLogin::DefaultsKey);

    LaunchAtLogin launchAtLogin(item());
    launchAtLogin.setupLaunchAtLogin();
    Scheduler::shared().advance(LaunchAtLogin::ApplyDelaySeconds);
    EXPECT_EQ(TestEnvironment::readFile(item().entryPath()), installedItem.entryText().toUtf8());
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join(u'\n').toStdString();
}
