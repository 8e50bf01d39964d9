/*
 * Checks where the program's folders lie and which calls create them. Some calls only compute a
 * path, some create a folder with its parents, and the unique ones make a new folder for each
 * call; the tests tell these apart by looking at the disk afterwards. Failures show up as null
 * paths or as lines in the captured log.
 */
#include "DirectoryLocations.h"
#include "TestEnvironment.h"

#include "BundleLocator.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class DirectoryLocationsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Log::setSink([this](const QString& line) { logged << line; });
    }
    // Only builds the expected path and creates nothing, so a test can use it to check that the
    // folder is absent.
    QString support() const { return TestEnvironment::home() + QStringLiteral("/.local/share/Quorvane 3"); }
    QStringList logged;
};

TEST_F(DirectoryLocationsTest, UserActionsFolderIsCreatedWithItsParents)
{
    ASSERT_FALSE(QFileInfo::exists(support()));
    // Asked for first, while even the parent is missing, so this one call must create both levels.
    EXPECT_EQ(DirectoryLocations::userActionsDirectory(), support() + QStringLiteral("/Actions"));
    EXPECT_TRUE(QFileInfo(support() + QStringLiteral("/Actions")).isDir());
    EXPECT_EQ(DirectoryLocations::applicationSupportDirectory(), support());
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(DirectoryLocationsTest, FailureIsLoggedAndTheActionsPathStillAnswered)
{
    // A file where the application support folder belongs.
    QDir().mkpath(TestEnvironment::home() + QStringLiteral("/.local/share"));
    // A folder cannot be created where a regular file has the name, nor beneath that file, so the
    // creations below fail.
    QFile blocker(support());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_TRUE(DirectoryLocations::applicationSupportDirectory().isNull());
    // Unlike the support folder, whose failure gives a null string, this path comes back even
    // though its folder could not be made.
    EXPECT_EQ(DirectoryLocations::userActionsDirectory(), support() + QStringLiteral("/Actions"));
    EXPECT_FALSE(logged.filter(QStringLiteral("Unable to find or create application support directory:")).isEmpty());
    EXPECT_EQ(logged
                  .filter(QStringLiteral("Error creating userActionsDirectory directory at: ") + support() +
                          QStringLiteral("/Actions"))
                  .size(),
              1);
    EXPECT_TRUE(DirectoryLocations::uniquePromisedFilesSubDirectory().isNull());
    EXPECT_FALSE(logged.filter(QStringLiteral("Unable to find or create unique promised files directory:")).isEmpty());
}

TEST_F(DirectoryLocationsTest, PromisedFilesFolderIsMadeOnlyWhenMissing)
{
    const QString promised = support() + QStringLiteral("/Promised Files");
    EXPECT_EQ(DirectoryLocations::filePromiseDirectory(), promised);
    EXPECT_FALSE(QFileInfo::exists(promised));
    DirectoryLocations::createFilePromiseDirectory();
    ASSERT_TRUE(QFileInfo(promised).isDir());
    // A file inside shows whether the second call leaves an existing folder alone; removing and
    // recreating the folder would lose it.
    QFile kept(promised + QStringLiteral("/kept"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    DirectoryLocations::createFilePromiseDirectory();
    EXPECT_TRUE(QFileInfo::exists(promised + QStringLiteral("/kept")));
}

TEST_F(DirectoryLocationsTest, UniqueFoldersDifferAndExist)
{
    const QString a = DirectoryLocations::uniquePromisedFilesSubDirectory();
    const QString b = DirectoryLocations::uniquePromisedFilesSubDirectory();
    EXPECT_NE(a, b);
    // The prefix is followed by a UUID without braces, grouped 8-4-4-4-12; lower-case hexadecimal
    // letters would not match.
    const QRegularExpression name(
        QStringLiteral("^QvFilePromise-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const QString& folder : {a, b}) {
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(QFileInfo(folder).path(), support() + QStringLiteral("/Promised Files"));
        EXPECT_TRUE(name.match(QFileInfo(folder).fileName()).hasMatch()) << folder.toStdString();
    }

    const QString t1 = DirectoryLocations::uniqueTemporaryDirectory();
    const QString t2 = DirectoryLocations::uniqueTemporaryDirectory();
    EXPECT_NE(t1, t2);
    for (const QString& folder : {t1, t2}) {
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(QFileInfo(folder).path(), QDir::tempPath());
    }
}

TEST_F(DirectoryLocationsTest, FixedFoldersAreOnlyComputed)
{
    EXPECT_EQ(DirectoryLocations::internalActionsDirectory(),
              BundleLocator::resourcesPath() + QStringLiteral("/Actions"));
    const QString library =
        TestEnvironment::home() + QStringLiteral("/Library/Containers/com.belmoxa.Quorvane3/Data/Library");
    EXPECT_EQ(DirectoryLocations::masLibraryDir(), library);
    EXPECT_EQ(DirectoryLocations::masApplicationSupportDir(),
              library + QStringLiteral("/Application Support/Quorvane"));
    // Computing the two paths above must not have created even the topmost folder they share below
    // the home.
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::home() + QStringLiteral("/Library")));
}

} // namespace
