#include "Leftovers.h"

#include "DirectoryLocations.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The id of a process that has ended.
qint64 endedPid()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

} // namespace

TEST(Leftovers, OnlyFoldersOfAProcessThatIsGoneAreRemoved)
{
    const QString temporary = QDir::tempPath();
    const QString actions = DirectoryLocations::userActionsDirectory();
    const QString own = Leftovers::ownerMark();
    const qint64 pid = QCoreApplication::applicationPid();
    const qint64 ended = endedPid();
    ASSERT_GT(ended, 0);
    ASSERT_TRUE(own.startsWith(QString::number(pid) + QLatin1Char('-')));
    // This process, and the id of a process that has ended.
    const QString reused = QStringLiteral("%1-1").arg(pid);
    const QString gone = QStringLiteral("%1-123").arg(ended);
    const struct {
        QString folder;
        QString name;
        bool removed;
    } cases[] = {
        {temporary, QStringLiteral("Quorvane-%1-A").arg(own), false},
        {temporary, QStringLiteral("Quorvane-%1-B").arg(gone), true},
        // The same id given to this process since: another start time.
        {temporary, QStringLiteral("Quorvane-%1-C").arg(reused), true},
        {temporary, QStringLiteral("Quorvane-something"), false},
        {temporary, QStringLiteral("Other-%1-D").arg(gone), false},
        // As earlier versions named them: a UUID, the process id and a counter.
        {temporary, QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000F-%1-1").arg(ended), true},
        {temporary, QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000F-%1-2").arg(::getppid()), false},
        {actions, QStringLiteral(".installing-%1-XyZ123").arg(own), false},
        {actions, QStringLiteral(".installing-%1-XyZ123").arg(gone), true},
        {actions, QStringLiteral(".installing-Ab12Cd"), true},
        {actions, QStringLiteral("Kept.qvbundle"), false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QDir().mkpath(c.folder + QLatin1Char('/') + c.name + QStringLiteral("/inner")));
        QFile file(c.folder + QLatin1Char('/') + c.name + QStringLiteral("/inner/part"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A link named like a leftover is not followed into what it points to.
    const QString target = TestEnvironment::home() + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/inside")));
    ASSERT_TRUE(QFile::link(target, temporary + QStringLiteral("/Quorvane-%1-E").arg(gone)));

    Leftovers::removeLeftovers();
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.folder + QLatin1Char('/') + c.name), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/inside")).isDir());
}

TEST(Leftovers, TheProgramsOwnFoldersCarryItsMark)
{
    const QString folder = DirectoryLocations::uniqueTemporaryDirectory();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("Quorvane-") + Leftovers::ownerMark() + '-'))
        << folder.toStdString();
    EXPECT_FALSE(Leftovers::ownerIsGone(Leftovers::ownerMark()));
    Leftovers::removeLeftovers();
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
