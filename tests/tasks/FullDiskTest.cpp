// Files the program replaces whole, written where the disk has no room left: the file that was there
// stays as it was, nothing half-written is left beside it, and the failure is told with its reason.

#include "ActionFilesController.h"
#include "Icons.h"
#include "PasteboardData.h"

#include "Log.h"
#include "LoginItem.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <functional>

// Each case mounts a small disk on its own folder, writes the old file, fills the disk and then
// tries the replacement. What was told, the old file's bytes and the folder's listing are checked
// after that.
TEST(FullDiskTest, AFileTheFullDiskCannotHoldLeavesTheOldOneAndSaysWhy)
{
    if (!TestEnvironment::inOwnMountNamespace())
        return;
    QStringList logged;
    // Three of the four cases take the reason for the failure from these lines; the login item
    // hands its reason back through the error argument.
    Log::setSink([&logged](const QString& line) { logged << line; });
    const QString home = TestEnvironment::home();

    ActionFilesController installer;
    const QString actions = home + QStringLiteral("/Actions");
    const QByteArray script = "# Quorvane Action Info\n# Name: Mine\n# Description: D\n# Handles: Files\n"
                              "# Creator: C\n# URL: U\n\nputs 'run'\n";
    // The name differs from the one in the script, so a header that did get rewritten would change
    // the file's bytes and fail the comparison.
    const QString header = QStringLiteral("# Quorvane Action Info\n# Name: Renamed\n# Description: D\n"
                                          "# Handles: Files\n# Creator: C\n# URL: U\n");

    const QString drops = home + QStringLiteral("/drop");
    QMimeData mime;
    // A web address with bytes beside it makes the drop a promised file, which is what
    // writePromisedFiles writes out.
    mime.setUrls({QUrl(QStringLiteral("https://example.invalid/notes.bin"))});
    mime.setData(QStringLiteral("application/octet-stream"), "dropped bytes");
    const PasteboardData dropped = PasteboardData::fromMimeData(&mime);

    const QString icons = home + QStringLiteral("/Icons");
    Icons store(icons);
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // A second colour makes the new icon differ from the old one, so an overwritten 7.png would be
    // noticed.
    QImage green = red;
    green.fill(Qt::green);

    // The executable is a parameter so that the second call has another path to write than the
    // first.
    const auto loginItem = [](const QString& executable) {
        return LoginItem(QStringLiteral("quorvane"), QStringLiteral("Quorvane"), executable);
    };

    struct Case {
        const char* label;
        QString folder;
        // The file there before the disk filled up; none when empty.
        QString fileName;
        // Runs after the mount, because a disk mounted on a folder hides what the folder held
        // before.
        std::function<void()> writeBefore;
        // The write the disk has no room for; answers the words the failure was told in.
        std::function<QString()> replace;
    };
    const std::vector<Case> cases = {
        {"an action file whose header is rewritten", actions, QStringLiteral("Mine.rb"),
         [&] { TestEnvironment::writeFile(actions + QStringLiteral("/Mine.rb"), script); },
         [&] {
             installer.rewriteMetaData(header, actions + QStringLiteral("/Mine.rb"));
             return logged.join(QLatin1Char('\n'));
         }},
        {"a dropped file", drops, QString(), [] {},
         [&] {
             // The result counts the files written, so 0 says that the single promised file was
             // not stored.
             EXPECT_EQ(dropped.writePromisedFiles(drops), 0);
             return logged.join(QLatin1Char('\n'));
         }},
        {"an action icon", icons, QStringLiteral("7.png"), [&] { ASSERT_TRUE(store.saveIcon(red, 7)); },
         [&] {
             EXPECT_FALSE(store.saveIcon(green, 7));
             return logged.join(QLatin1Char('\n'));
         }},
        {"the login item", LoginItem::autostartDirectory(), QStringLiteral("quorvane.desktop"),
         [&] { ASSERT_TRUE(loginItem(QStringLiteral("/old/quorvane")).setEnabled(true)); },
         [&] {
             QString error;
             EXPECT_FALSE(loginItem(QStringLiteral("/new/quorvane")).setEnabled(true, &error));
             return error;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A reason logged by the case before would otherwise satisfy the check for this one.
        logged.clear();
        const TestEnvironment::SmallDisk disk(c.folder);
        ASSERT_TRUE(disk.isMounted());
        c.writeBefore();
        const QString path = c.folder + QLatin1Char('/') + c.fileName;
        const QByteArray before = c.fileName.isEmpty() ? QByteArray() : TestEnvironment::readFile(path);
        // The old file must have content exactly when the case names one. This also catches a
        // failed ASSERT in writeBefore, which leaves only the lambda and not the test.
        ASSERT_EQ(before.isEmpty(), c.fileName.isEmpty());
        // Filling comes last in the preparation, since the old file itself needs room.
        disk.fill();

        const QString told = c.replace();
        // This is the system's own English text for a full disk, so a message that only says the
        // write failed is not enough.
        EXPECT_TRUE(told.contains(QStringLiteral("No space left on device"))) << told.toStdString();
        // The file that takes up the space is expected in the listing as well. For the icon case
        // the whole list is 7.png and filler, for the dropped file just filler.
        QStringList expected{QStringLiteral("filler")};
        if (!c.fileName.isEmpty()) {
            EXPECT_EQ(TestEnvironment::readFile(path), before);
            expected << c.fileName;
        }
        expected.sort();
        // Hidden entries are listed too, so a temporary file whose name starts with a dot would
        // also be found.
        EXPECT_EQ(QDir(c.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                  expected);
    }
}
