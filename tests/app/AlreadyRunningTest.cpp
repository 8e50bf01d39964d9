/*
 * Provokes the two ways in which SingleInstance::start can be refused, then runs the alert that
 * AlreadyRunning builds from the result and checks its wording. In the first test a shell process
 * holds the data lock while an owner file names a computer and display; in the second a folder
 * occupies the lock's path. Alerts are answered by a script queued before run() and read back from
 * the list TestEnvironment records.
 */
#include "AlreadyRunning.h"

#include "SingleInstance.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace {
// One process that takes the kernel's lock on the file $1 and keeps it until it is killed.
const QString HoldScript = QStringLiteral(R"(exec 9>>"$1" && flock --nonblock 9 && echo held && exec cat)");
} // namespace

TEST(AlreadyRunning, AStartThatALiveHolderRefusesNamesItsComputerDisplayAndLockFile)
{
    const QString lock = TestEnvironment::home() + QStringLiteral("/.local/share/Quorvane 3.lock");
    const struct {
        const char* what;
        QByteArray host;
        QString shownHost;
    } cases[] = {
        {"on another computer sharing the home", "other-computer", QStringLiteral("other-computer")},
        {"on this computer, out of reach", QSysInfo::machineHostName().toUtf8(), QSysInfo::machineHostName()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SingleInstance launch(QStringLiteral("quorvane"), TestEnvironment::home() + QStringLiteral("/run"));
        launch.setDataLockPath(lock);
        // As that program wrote them; its socket is gone.
        TestEnvironment::writeFile(lock, "4242\nquorvane\n" + c.host + '\n');
        // The owner file supplies the computer and the display for the alert. Its socket path does
        // not exist, so the new start can't reach the holder and has to report Elsewhere.
        TestEnvironment::writeFile(launch.ownerFilePath(),
                                   R"({"pid":4242,"host":")" + c.host +
                                       R"(","display":":4","socket":"/nonexistent/quorvane.socket"})");
        // A fatal assertion inside a helper ends only that helper, so the test has to look for it
        // here.
        ASSERT_FALSE(HasFailure());
        // A real process holds the lock, as the running program does.
        QProcess holder;
        // The second "sh" becomes $0 and the lock path $1. The script opens the file for
        // appending, which keeps the owner text in it, and `exec cat` replaces the shell, so
        // kill() hits the very process that holds the lock.
        holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), HoldScript, QStringLiteral("sh"), lock});
        QByteArray output;
        // Until "held" arrives the lock may still be free, and start() could take it itself. The
        // output is collected because it may come in pieces.
        ASSERT_TRUE(TestEnvironment::waitUntil([&] {
            output += holder.readAllStandardOutput();
            return output.contains("held");
        }));

        ASSERT_EQ(launch.start({}), SingleInstance::Role::Elsewhere);
        // The recorded alerts pile up over the two cases, so the count is compared with the one
        // before.
        const std::size_t before = TestEnvironment::alerts().size();
        TestEnvironment::scriptAlertAnswers({Alert::FirstButton});
        AlreadyRunning::alert(launch.owner(), launch.heldLockPath()).run();
        ASSERT_EQ(TestEnvironment::alerts().size(), before + 1);
        const auto& shown = TestEnvironment::alerts().back();
        EXPECT_EQ(shown.title, QStringLiteral("Quorvane is already running for this user"));
        EXPECT_TRUE(shown.text.contains(QStringLiteral("\u201c%1\u201d, display :4").arg(c.shownHost)))
            << shown.text.toStdString();
        EXPECT_TRUE(shown.text.contains(QStringLiteral("\u201c%1\u201d").arg(lock))) << shown.text.toStdString();
        holder.kill();
        // The next case locks the same file, so this holder must be gone first.
        holder.waitForFinished();
    }
}

TEST(AlreadyRunning, AStartThatCanNotTakeALockNamesTheFileAndWhatToDo)
{
    const QString runtime = TestEnvironment::home() + QStringLiteral("/run");
    const QString lock = runtime + QStringLiteral("/quorvane.lock");
    // A folder at the lock's path can't be opened as a lock file, whatever the user's permissions.
    ASSERT_TRUE(QDir().mkpath(lock));
    SingleInstance launch(QStringLiteral("quorvane"), runtime);
    ASSERT_EQ(launch.start({}, 0), SingleInstance::Role::Failed);
    TestEnvironment::scriptAlertAnswers({Alert::FirstButton});
    AlreadyRunning::lockFailed(launch.failure()).run();
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    const auto& shown = TestEnvironment::alerts().back();
    EXPECT_EQ(shown.title, QStringLiteral("Quorvane can't start"));
    EXPECT_TRUE(shown.text.contains(QStringLiteral("\u201c%1\u201d").arg(lock))) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains(QStringLiteral("A folder stands in its place."))) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains(QStringLiteral("move it away"))) << shown.text.toStdString();
    // The program only advises moving the folder; it does not touch it.
    EXPECT_TRUE(QFileInfo(lock).isDir());

    // A lock that fails for another reason says that reason, and asks nothing to be moved.
    const Alert other = AlreadyRunning::lockFailed({lock, QStringLiteral("Permission denied."), false});
    // The `false` in the failure above marks that no folder is in the way, which drops the advice.
    EXPECT_TRUE(other.text.contains(QStringLiteral("Permission denied."))) << other.text.toStdString();
    EXPECT_FALSE(other.text.contains(QStringLiteral("move it away"))) << other.text.toStdString();
}
