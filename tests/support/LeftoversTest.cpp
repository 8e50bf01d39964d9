#include "Leftovers.h"

#include "DirectoryLocations.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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

// Fills `tree` with folders of one file each, then runs `remove` while another thread puts links to
// `outside` in place of those folders and back, as fast as it can. Answers false when a removal went
// through a link and took a file from `outside`.
bool outsideSurvivesSwaps(const QString& tree, const QString& outside, const std::function<void()>& remove)
{
    constexpr int Folders = 64;
    const QByteArray native = QFile::encodeName(tree);
    const QByteArray aside = QFile::encodeName(TestEnvironment::home() + QStringLiteral("/aside"));
    const QByteArray target = QFile::encodeName(outside);
    QDir(QFile::decodeName(aside)).removeRecursively();
    if (!QDir().mkpath(QFile::decodeName(aside)))
        return false;
    TestEnvironment::writeFile(outside + QStringLiteral("/precious"), "kept");
    for (int i = 0; i < Folders; ++i)
        TestEnvironment::writeFile(tree + QStringLiteral("/d%1/file").arg(i), "removed");

    std::atomic<bool> done = false;
    std::thread swapper([&] {
        std::vector<bool> swapped(Folders, false);
        for (int i = 0; !done.load(); i = (i + 1) % Folders) {
            const QByteArray folder = native + "/d" + QByteArray::number(i);
            const QByteArray away = aside + "/d" + QByteArray::number(i);
            if (!swapped[i]) {
                swapped[i] = ::rename(folder.constData(), away.constData()) == 0 &&
                             ::symlink(target.constData(), folder.constData()) == 0;
            } else {
                struct stat st;
                if (::lstat(folder.constData(), &st) == 0 && S_ISLNK(st.st_mode))
                    ::unlink(folder.constData());
                ::rename(away.constData(), folder.constData());
                swapped[i] = false;
            }
        }
    });
    remove();
    done = true;
    swapper.join();
    return QFileInfo::exists(outside + QStringLiteral("/precious"));
}

} // namespace

// The remover walks folders through descriptors: a link put where a folder was, even between the
// remover's look at it and its opening of it, is never followed.
TEST(Leftovers, TheRemoverNeverFollowsALinkSwappedInForAFolder)
{
    const QString outside = TestEnvironment::home() + QStringLiteral("/outside");
    for (int round = 0; round < 10; ++round) {
        const QString tree = TestEnvironment::home() + QStringLiteral("/tree%1").arg(round);
        ASSERT_TRUE(outsideSurvivesSwaps(tree, outside, [&] { Leftovers::removeTree(tree); })) << round;
    }
}

// The launch clean-up removes a gone program's folder through the same remover.
TEST(Leftovers, TheLaunchCleanUpNeverFollowsALinkSwappedInForAFolder)
{
    const QString outside = TestEnvironment::home() + QStringLiteral("/outside");
    const qint64 ended = endedPid();
    ASSERT_GT(ended, 0);
    for (int round = 0; round < 10; ++round) {
        const QString tree =
            markedFolder(QDir::tempPath(), Leftovers::TemporaryFolderPrefix, QStringLiteral("%1-123").arg(ended));
        ASSERT_FALSE(tree.isEmpty());
        ASSERT_TRUE(outsideSurvivesSwaps(tree, outside, [] { Leftovers::removeLeftovers(); })) << round;
    }
}

// What the remover takes and what it leaves.
TEST(Leftovers, TheRemoverTakesTheTreeAndOnlyTheTree)
{
    const QString home = TestEnvironment::home();
    const QString outside = home + QStringLiteral("/outside");
    TestEnvironment::writeFile(outside + QStringLiteral("/sub/precious"), "kept");
    TestEnvironment::writeFile(outside + QStringLiteral("/file"), "kept");

    const QString tree = home + QStringLiteral("/tree");
    TestEnvironment::writeFile(tree + QStringLiteral("/a/b/c/deep"), "removed");
    TestEnvironment::writeFile(tree + QStringLiteral("/.hidden/file"), "removed");
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/a/to-folder")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/file"), tree + QStringLiteral("/to-file")));
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/nowhere"), tree + QStringLiteral("/dangling")));
    // A name that is not valid text, which Qt's listing leaves out.
    const QByteArray odd = QFile::encodeName(tree) + "/caf\xe9";
    ASSERT_EQ(::mkdir(odd.constData(), 0700), 0);
    const int fd = ::open((odd + "/inside").constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::mkfifo((QFile::encodeName(tree) + "/fifo").constData(), 0600), 0);

    EXPECT_TRUE(Leftovers::removeTree(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/sub/precious")));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/file")));

    // A link given to it goes itself; a path with nothing there is nothing left to remove.
    const QString link = home + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(outside, link));
    EXPECT_TRUE(Leftovers::removeTree(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/sub/precious")));
    EXPECT_TRUE(Leftovers::removeTree(home + QStringLiteral("/never-was")));
    EXPECT_FALSE(Leftovers::removeTree(QString()));
}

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
