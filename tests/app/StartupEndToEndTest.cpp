// Starts of the real `quorvane` as a user makes them from a terminal, a file manager or another login:
// what a later start hands over, what the terminal sees, and a second program on the same data.
#include "EndToEndSupport.h"

#include "DirectoryLocations.h"
#include "GridDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
// Every file of the program's data and settings with its size and time of change.
QMap<QString, QString> dataAndSettings()
{
    QMap<QString, QString> files;
    for (const QString& folder : {TestEnvironment::home() + QStringLiteral("/.local/share/Quorvane 3"),
                                  TestEnvironment::home() + QStringLiteral("/.config")}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            files.insert(
                file.filePath(),
                QStringLiteral("%1 bytes, changed %2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch()));
        }
    }
    return files;
}

class StartupEndToEndTest : public EndToEndTest {
protected:
    std::optional<QRect> programDialog() { return windowGeometry(QStringLiteral("^Quorvane$")); }

    // The environment of another login of the same user: its own runtime folder.
    QProcessEnvironment otherLogin()
    {
        const QString runtime = TestEnvironment::home() + QStringLiteral("/run-other");
        EXPECT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        return environment;
    }

    // Runs the program to its end with `environment`; answers its exit code (-1: still running, then
    // ended) and what it printed.
    int runWith(const QProcessEnvironment& environment, const QStringList& arguments, QByteArray* output)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(TestEnvironment::home());
        process.start(binPath(QStringLiteral("quorvane")), arguments);
        if (!process.waitForFinished(StartTimeoutMs)) {
            process.kill();
            process.waitForFinished(ExitTimeoutMs);
            return -1;
        }
        *output = process.readAll();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

TEST_F(StartupEndToEndTest, AnActionFileOpenedByALaterStartIsInstalledAndAddToGridAddsItsTile)
{
    const QString file = TestEnvironment::home() + QStringLiteral("/Greeter.quorvane");
    QFile script(file);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/usr/bin/env ruby\n# Quorvane Action Info\n# Name: Greeter\n# Description: Says hello\n"
                 "# Handles: Files\n# Creator: Tester\n# URL: https://example.invalid\n# Version: 1.0\n"
                 "# SkipConfig: Yes\n\nputs 'hello'\n");
    script.close();
    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());

    // As a double-click in a file manager starts it; the running program says it was installed, and
    // its second button adds the tile while the later start has long ended.
    EXPECT_EQ(startAgain({file}), 0);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return programDialog().has_value(); }, StepTimeoutMs))
        << "no alert said that it was installed";
    ASSERT_TRUE(
        TestEnvironment::waitUntil([&] { return hasKeyboardFocus(QStringLiteral("^Quorvane$")); }, StepTimeoutMs))
        << "the alert did not take the keyboard";
    screenshot(QStringLiteral("installed-alert"));
    // The keys reach the alert in their order.
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !programDialog().has_value(); }, StepTimeoutMs))
        << "the alert did not close";
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            GridDatabase::resetSharedGridDatabase();
            GridDatabase& database = GridDatabase::sharedGridDatabase();
            database.loadDatabase();
            return database.getGridActionWithType(QStringLiteral("Greeter")) != nullptr;
        },
        StepTimeoutMs))
        << "no tile was added";
    // Its end would be seen by now: the answer returns into the later start's hand-over.
    EXPECT_FALSE(program.waitForFinished(2000)) << "the program ended after the answer";
    EXPECT_EQ(program.state(), QProcess::Running);
}

// A file handed over while an install is under way is installed after it, not dropped. The install is held
// open by the alert of its first file, whose header is missing: the later start hands over while it waits.
TEST_F(StartupEndToEndTest, AFileHandedOverDuringAnInstallIsInstalledAfterIt)
{
    const QString home = TestEnvironment::home();
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const auto script = [](const QByteArray& name) {
        return "#!/usr/bin/env ruby\n# Quorvane Action Info\n# Name: " + name +
               "\n# Description: Says hello\n# Handles: Files\n# Creator: Tester\n# URL: https://example.invalid\n"
               "# Version: 1.0\n\nputs 'hello'\n";
    };
    write(home + QStringLiteral("/No Header.quorvane"), "puts 'no header'\n");
    write(home + QStringLiteral("/Big.qvbundle/action.rb"), script("Big"));
    write(home + QStringLiteral("/Big.qvbundle/data.bin"), QByteArray(32 * 1024 * 1024, 'x'));
    write(home + QStringLiteral("/Small One.quorvane"), script("Small One"));
    ASSERT_FALSE(HasFailure());
    const QString actions = DirectoryLocations::userActionsDirectory();
    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    const auto waitForAlert = [&](const char* what) {
        EXPECT_TRUE(
            TestEnvironment::waitUntil([&] { return hasKeyboardFocus(QStringLiteral("^Quorvane$")); }, StepTimeoutMs))
            << what;
        screenshot(QString::fromLatin1(what));
    };
    const auto answerAlert = [&](const char* what) {
        waitForAlert(what);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    };

    EXPECT_EQ(startAgain({home + QStringLiteral("/No Header.quorvane"), home + QStringLiteral("/Big.qvbundle")}), 0);
    waitForAlert("header-missing");
    ASSERT_FALSE(HasFailure());
    // The alert not answered yet, the install waits on it: the later start hands over meanwhile.
    EXPECT_EQ(startAgain({home + QStringLiteral("/Small One.quorvane")}), 0);
    EXPECT_FALSE(QFileInfo::exists(actions + QStringLiteral("/Small One.quorvane")));
    EXPECT_FALSE(QFileInfo::exists(actions + QStringLiteral("/Big.qvbundle")));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});

    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return QFileInfo(actions + QStringLiteral("/Big.qvbundle/data.bin")).size() == 32 * 1024 * 1024; },
        StepTimeoutMs))
        << "Big was not installed";
    answerAlert("big-installed");
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return QFileInfo::exists(actions + QStringLiteral("/Small One.quorvane")); }, StepTimeoutMs))
        << "the file handed over during the install was not installed";
    answerAlert("small-one-installed");
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !programDialog().has_value(); }, StepTimeoutMs));
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(StartupEndToEndTest, HelpAndVersionArePrintedWithoutAGuiOrTheRunningProgram)
{
    startProgram();
    ASSERT_FALSE(HasFailure());
    // As a user's terminal has it, without a display even: these must not start the GUI.
    QProcessEnvironment noDisplay;
    for (const QString& name :
         {QStringLiteral("HOME"), QStringLiteral("PATH"), QStringLiteral("XDG_RUNTIME_DIR"),
          QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("ASAN_OPTIONS")})
        noDisplay.insert(name, m_environment.value(name));
    const struct {
        QStringList arguments;
        QByteArray said;
    } cases[] = {
        {{QStringLiteral("--help"), QStringLiteral("--toggle-grid")}, "Usage: quorvane [OPTION]..."},
        {{QStringLiteral("--toggle-grid"), QStringLiteral("--version")}, "Quorvane " QV_VERSION "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QByteArray output;
        EXPECT_EQ(runWith(noDisplay, c.arguments, &output), 0);
        EXPECT_TRUE(output.startsWith(c.said)) << output.toStdString();
    }
    // The "--toggle-grid" beside them never reached the running program: a time in which no grid may open.
    QThread::msleep(1500);
    EXPECT_FALSE(gridWindow().has_value());
}

TEST_F(StartupEndToEndTest, AStartWithNothingWrongPrintsNothingOnTheTerminal)
{
    // A first start shows the welcome tour on the web engine; a later one hands over the grid toggle.
    QProcess& program = startProgram(false);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return welcomeWindow().has_value(); }, StartTimeoutMs));
    closeWelcomeWindow();
    QByteArray later;
    EXPECT_EQ(runWith(m_environment, {QStringLiteral("--toggle-grid")}, &later), 0);
    EXPECT_EQ(later, QByteArray());
    std::optional<QRect> grid;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs));
    // Whatever its opening prints is printed by its end.
    ASSERT_TRUE(waitUntilStill(*grid));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(ExitTimeoutMs));
    EXPECT_EQ(program.readAll(), QByteArray());
}

TEST_F(StartupEndToEndTest, ASecondProgramOnTheSameDataHandsOverOrSaysWhereTheFirstRunsAndLeavesTheData)
{
    QProcess& first = startProgram();
    ASSERT_FALSE(HasFailure());
    const QProcessEnvironment other = otherLogin();

    // Another login reaches the first program: its grid opens there.
    QByteArray said;
    EXPECT_EQ(runWith(other, {QStringLiteral("--toggle-grid")}, &said), 0) << said.toStdString();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return gridWindow().has_value(); }, StepTimeoutMs));
    EXPECT_EQ(runWith(other, {QStringLiteral("--toggle-grid")}, &said), 0) << said.toStdString();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs));

    // The first one's runtime folder out of reach, as when its login has ended without it: the later
    // start says so in an alert and ends, and nothing of the data or the settings has changed.
    ASSERT_TRUE(QFile::remove(m_runtime + QStringLiteral("/quorvane.socket")));
    // Taken once the first program has written what the grid's closing stores: its files have not
    // changed for half a second.
    QMap<QString, QString> before = dataAndSettings();
    QElapsedTimer unchanged;
    unchanged.start();
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            const QMap<QString, QString> now = dataAndSettings();
            if (now != before) {
                before = now;
                unchanged.restart();
            }
            return unchanged.elapsed() >= 500;
        },
        StepTimeoutMs))
        << "the first program kept writing its files";
    ASSERT_FALSE(before.isEmpty());
    QProcess second;
    second.setProcessEnvironment(other);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(binPath(QStringLiteral("quorvane")), {});
    std::optional<QRect> alert;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return (alert = programDialog()).has_value(); }, StartTimeoutMs))
        << "no alert said that Quorvane runs already";
    EXPECT_TRUE(
        TestEnvironment::waitUntil([&] { return hasKeyboardFocus(QStringLiteral("^Quorvane$")); }, StepTimeoutMs))
        << "the alert did not take the keyboard";
    screenshot(QStringLiteral("already-running"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    const bool ended = second.waitForFinished(StepTimeoutMs);
    if (!ended) {
        second.kill();
        second.waitForFinished(ExitTimeoutMs);
    }
    EXPECT_TRUE(ended) << "the second program went on running";
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(dataAndSettings(), before);
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(StartupEndToEndTest, SomethingThatIsNoLockFileWhereALockGoesIsNamedInAnAlertAndLeftAsItIs)
{
    const QString runtimeLock = m_runtime + QStringLiteral("/quorvane.lock");
    const QString dataLock = DirectoryLocations::applicationSupportDirectory() + QStringLiteral(".lock");
    const struct {
        const char* what;
        QString path;
        bool folder;
    } cases[] = {
        {"a folder at the lock in the runtime folder", runtimeLock, true},
        {"a named pipe at the lock beside the data", dataLock, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(QFileInfo(c.path).absolutePath());
        if (c.folder)
            TestEnvironment::writeFile(c.path + QStringLiteral("/kept.txt"), "someone's\n");
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(c.path).constData(), 0600), 0);
        ASSERT_TRUE(QFileInfo::exists(c.path));

        QProcess program;
        program.setProcessEnvironment(m_environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(binPath(QStringLiteral("quorvane")), {});
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return programDialog().has_value(); }, StartTimeoutMs))
            << "no alert named the lock";
        EXPECT_TRUE(
            TestEnvironment::waitUntil([&] { return hasKeyboardFocus(QStringLiteral("^Quorvane$")); }, StepTimeoutMs))
            << "the alert did not take the keyboard";
        screenshot(c.folder ? QStringLiteral("lock-folder") : QStringLiteral("lock-fifo"));
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(StepTimeoutMs);
        if (!ended) {
            program.kill();
            program.waitForFinished(ExitTimeoutMs);
        }
        EXPECT_TRUE(ended) << "the program went on running";
        EXPECT_EQ(program.exitCode(), 1) << program.readAll().toStdString();
        // What stands there is not the program's: it is as it was, and the program left nothing beside it.
        const QFileInfo kept(c.path);
        if (c.folder) {
            EXPECT_TRUE(kept.isDir());
            EXPECT_EQ(TestEnvironment::readFile(c.path + QStringLiteral("/kept.txt")), "someone's\n");
        } else {
            struct stat st;
            EXPECT_TRUE(::lstat(QFile::encodeName(c.path).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        }
        EXPECT_FALSE(QFileInfo::exists(m_runtime + QStringLiteral("/quorvane.socket")));
        if (!c.folder) {
            EXPECT_FALSE(QFileInfo::exists(runtimeLock));
        }
        QDir(c.path).removeRecursively();
        QFile::remove(c.path);
    }
}
} // namespace
