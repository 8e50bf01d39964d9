// The tests' private session bus (tests/with-session-bus.sh): a name that a test calls is owned by a
// program the test started, or activated from the suite's own service folder, never a program of the
// desktop that runs the tests (a file manager would open windows on the person's screen).
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

namespace {
const QString FileManager = QStringLiteral("org.freedesktop.FileManager1");

// The names of the suite's own service files, and the bus's own name.
QStringList ownNames()
{
    QStringList names{QStringLiteral("org.freedesktop.DBus")};
    const QDir folder(TestEnvironment::sourcePath() + QStringLiteral("/tests/bus/services"));
    for (const QString& file : folder.entryList({QStringLiteral("*.service")}, QDir::Files)) {
        QSettings entry(folder.filePath(file), QSettings::IniFormat);
        names << entry.value(QStringLiteral("D-BUS Service/Name")).toString();
    }
    names.sort();
    return names;
}

// A service file for the file manager's name whose program leaves a mark when it is started.
void writeFileManagerService(const QString& folder, const QString& mark)
{
    const QString program = folder + QStringLiteral("/file-manager.sh");
    TestEnvironment::writeFile(program, "#!/bin/sh\necho started >> '" + QFile::encodeName(mark) + "'\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TestEnvironment::writeFile(folder + QStringLiteral("/dbus-1/services/org.freedesktop.FileManager1.service"),
                               "[D-BUS Service]\nName=" + FileManager.toUtf8() +
                                   "\nExec=" + QFile::encodeName(program) + '\n');
}
} // namespace

TEST(TestSessionBus, OnlyTheSuitesOwnServicesCanBeStarted)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr) << "run under with-session-bus.sh";
    QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    ASSERT_TRUE(activatable.isValid()) << activatable.error().message().toStdString();
    QStringList names = activatable.value();
    names.sort();
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(), ownNames().join(QLatin1Char(' ')).toStdString());
    const QDBusReply<void> started = bus->startService(FileManager);
    EXPECT_EQ(started.error().type(), QDBusError::ServiceUnknown) << started.error().message().toStdString();
    EXPECT_FALSE(bus->isServiceRegistered(FileManager).value());
}

TEST(TestSessionBus, AFileManagerOfTheMachineOrOfTheUserIsNeitherListedNorStarted)
{
    // The machine's folders (XDG_DATA_DIRS) and the user's (XDG_DATA_HOME) offer a file manager, as they
    // do where one is installed.
    const QString machine = TestEnvironment::home() + QStringLiteral("/machine-share");
    const QString user = TestEnvironment::home() + QStringLiteral("/user-share");
    const QString mark = TestEnvironment::home() + QStringLiteral("/file-manager-started");
    writeFileManagerService(machine, mark);
    writeFileManagerService(user, mark);
    ASSERT_FALSE(HasFailure());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QV_INSIDE_BUS"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), machine + QStringLiteral(":/usr/share"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), user);
    const QString calls = QStringLiteral(
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.ListActivatableNames; "
        "dbus-send --session --print-reply --reply-timeout=10000 --dest=org.freedesktop.FileManager1 "
        "/org/freedesktop/FileManager1 org.freedesktop.FileManager1.ShowItems array:string:file:///tmp string:");
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(TestEnvironment::sourcePath() + QStringLiteral("/tests/with-session-bus.sh"),
              {QStringLiteral("sh"), QStringLiteral("-c"), calls});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QByteArray output = run.readAll();
    EXPECT_TRUE(output.contains("string \"org.freedesktop.DBus\"")) << output.toStdString();
    EXPECT_FALSE(output.contains(FileManager.toUtf8() + '"')) << output.toStdString();
    EXPECT_TRUE(output.contains("org.freedesktop.DBus.Error.ServiceUnknown")) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(mark)) << "the file manager was started";
}
