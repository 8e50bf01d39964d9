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

// A folder made by the program in `parent`, its mark then changed to name `owner` in place of this process.
QString markedFolder(const QString& parent, const QString& prefix, const QString& owner)
{
    const QString folder = Leftovers::makeFolder(parent, prefix);
    QFile mark(folder + QLatin1Char('/') + Leftovers::MarkFileName);
    if (folder.isEmpty() || !mark.open(QIODevice::ReadWrite))
        return QString();
    const QByteArray text = mark.readAll().replace(Leftovers::ownerMark().toLatin1(), owner.toLatin1());
    mark.resize(0);
    mark.seek(0);
    mark.write(text);
    return folder;
}

} // namespace

TEST(Leftovers, OnlyFoldersThatCarryTheMarkOfAProcessThatIsGoneAreRemoved)
{
    const QString temporary = QDir::tempPath();
    const QString actions = DirectoryLocations::userActionsDirectory();
    const QString own = Leftovers::ownerMark();
    const qint64 ended = endedPid();
    ASSERT_GT(ended, 0);
    // The id of a process that has ended, and this process's id with another start time.
    const QString gone = QStringLiteral("%1-123").arg(ended);
    const QString reused = QStringLiteral("%1-1").arg(QCoreApplication::applicationPid());

    const QString goneTemporary = markedFolder(temporary, Leftovers::TemporaryFolderPrefix, gone);
    const QString reusedTemporary = markedFolder(temporary, Leftovers::TemporaryFolderPrefix, reused);
    const QString goneStaging = markedFolder(actions, Leftovers::StagingFolderPrefix, gone);
    const QString running = Leftovers::makeFolder(temporary, Leftovers::TemporaryFolderPrefix);
    // Marked as a gone program's, but another user's.
    const QString othersFolder = markedFolder(temporary, Leftovers::TemporaryFolderPrefix, gone);
    ASSERT_EQ(::chown(QFile::encodeName(othersFolder).constData(), 65534, 65534), 0);
    // A link to a folder that carries a gone program's mark, under a name alike.
    const QString target = markedFolder(TestEnvironment::home(), Leftovers::TemporaryFolderPrefix, gone);
    const QString link = temporary + QStringLiteral("/Quorvane-%1-link").arg(gone);
    ASSERT_TRUE(QFile::link(target, link));
    // A folder whose mark file is a link to a real mark.
    const QString linkedMark = temporary + QStringLiteral("/Quorvane-%1-linked-mark").arg(gone);
    ASSERT_TRUE(QDir().mkpath(linkedMark));
    ASSERT_TRUE(QFile::link(target + QLatin1Char('/') + Leftovers::MarkFileName,
                            linkedMark + QLatin1Char('/') + Leftovers::MarkFileName));
    // A mark file that holds something else.
    const QString garbled = temporary + QStringLiteral("/Quorvane-%1-garbled").arg(gone);
    TestEnvironment::writeFile(garbled + QLatin1Char('/') + Leftovers::MarkFileName, gone.toLatin1());
    // Named as the program names its folders, or as earlier versions named them, with no mark.
    const QStringList unmarked = {
        temporary + QStringLiteral("/Quorvane-2024-05-backup"),
        temporary + QStringLiteral("/Quorvane-%1-D").arg(gone),
        temporary + QStringLiteral("/0A1B2C3D-0000-4000-8000-00000000000F-%1-1a").arg(ended),
        actions + QStringLiteral("/.installing-Ab12Cd"),
        actions + QStringLiteral("/.installing-%1-XyZ123").arg(gone),
        actions + QStringLiteral("/Kept.qvbundle"),
    };
    for (const QString& folder : unmarked)
        TestEnvironment::writeFile(folder + QStringLiteral("/notes.txt"), "kept");
    ASSERT_FALSE(HasFailure());
    for (const QString& folder : {goneTemporary, reusedTemporary, goneStaging, running, othersFolder, target})
        ASSERT_FALSE(folder.isEmpty());

    const QStringList removed = Leftovers::removeLeftovers();

    EXPECT_EQ(QSet<QString>(removed.begin(), removed.end()),
              (QSet<QString>{goneTemporary, reusedTemporary, goneStaging}));
    for (const QString& folder : {goneTemporary, reusedTemporary, goneStaging})
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    for (const QString& folder : unmarked)
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/notes.txt"))) << folder.toStdString();
    for (const QString& folder : {running, othersFolder, target, linkedMark, garbled})
        EXPECT_TRUE(QFileInfo(folder + QLatin1Char('/') + Leftovers::MarkFileName).isFile()) << folder.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST(Leftovers, TheProgramsOwnFoldersCarryItsMarkAndAreForTheUserOnly)
{
    const QString folder = DirectoryLocations::uniqueTemporaryDirectory();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("Quorvane-") + Leftovers::ownerMark() + '-'))
        << folder.toStdString();
    EXPECT_EQ(QFileInfo(folder).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser |
                                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
              QFile::Permissions());
    EXPECT_TRUE(QFileInfo(folder + QLatin1Char('/') + Leftovers::MarkFileName).isFile());
    EXPECT_FALSE(Leftovers::ownerIsGone(Leftovers::ownerMark()));
    Leftovers::removeLeftovers();
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
