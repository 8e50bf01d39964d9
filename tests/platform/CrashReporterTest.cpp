/*
 * Runs a helper program that crashes on purpose and inspects what it leaves behind. The helper
 * gets a folder and a way to die, prints the path of the log it announces, and must still end by
 * the signal. The test then compares that path with the folder's content and reads the log.
 */
#include "CrashReporter.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

TEST(CrashReporter, CrashLogFolderIsInTheUsersStateFolder)
{
    EXPECT_EQ(CrashReporter::defaultCrashLogFolder(),
              TestEnvironment::home() + QStringLiteral("/.local/state/Quorvane/Crash Reports"));
}

TEST(CrashReporter, AFatalSignalLeavesACrashLogAndStillEndsTheProcess)
{
    const struct {
        const char* how;
        const char* signalLine;
    } cases[] = {
        {"abort", "Signal: 6 SIGABRT"},
        {"segv", "Signal: 11 SIGSEGV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case has its own folder, so the count of one log below holds; the space in its name
        // tests paths that contain one.
        const QString folder = TestEnvironment::home() + QStringLiteral("/crashes ") + QLatin1String(c.how);
        QProcess helper;
        helper.start(TestEnvironment::buildPath() + QStringLiteral("/bin/qv_startup_helper"),
                     {QStringLiteral("crash"), folder, QLatin1String(c.how)});
        ASSERT_TRUE(helper.waitForFinished(30000));
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);

        const QString announced = QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
        const QStringList logs = QDir(folder).entryList({QStringLiteral("*.crash")}, QDir::Files);
        ASSERT_EQ(logs.size(), 1);
        EXPECT_EQ(QDir(folder).absoluteFilePath(logs.first()), announced);
        QFile log(announced);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        EXPECT_TRUE(text.contains(c.signalLine)) << text.toStdString();
        EXPECT_TRUE(text.contains("crashed\nProcess: ")) << text.toStdString();
        EXPECT_TRUE(text.contains("Backtrace:\n")) << text.toStdString();
        // Masking leaves just the two read bits, and both must be clear: neither group nor others
        // may read the log.
        EXPECT_EQ(log.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }
}
