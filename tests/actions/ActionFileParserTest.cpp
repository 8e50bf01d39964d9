/*
 * Checks how the action parser scans the internal and user action folders, caches the result,
 * looks actions up and warns about duplicate names. The fixture copies prepared trees into both
 * folders before each test, so a test may add, rename or link files there and then scan. Files
 * changed after a scan show up once invalidateActionsCache() has been called. The duplicate
 * warning waits for a scheduler turn, so those tests scan, call nextTurn() and then count alerts;
 * log lines and opened preference panes are collected in the fixture.
 */
#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "DirectoryLocations.h"
#include "TestEnvironment.h"

#include "BundleLocator.h"
#include "Log.h"
#include "Scheduler.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Cuts the root off each source path and puts the rest under the target: with from "/f/user",
// "/f/user/a.quorvane" lands at to + "/a.quorvane". Hidden entries are copied too, so that the
// scan meets them. QFile::copy() does not overwrite, so a file already at the target fails the
// test.
void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            ASSERT_TRUE(QFile::copy(source, target)) << target.toStdString();
    }
}

// Fills in the fields whose absence the metadata check reports, so actions written here differ by
// name alone. An existing file at the path is replaced.
void writeAction(const QString& path, const QString& name)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("# Quorvane Action Info\n# Name: %1\n# Description: D\n# Handles: Files\n# Creator: C\n"
                           "# URL: U\n")
                .arg(name)
                .toUtf8());
}

QStringList names(const QList<ActionFilePtr>& list)
{
    QStringList result;
    for (const ActionFilePtr& a : list)
        result << a->actionName();
    return result;
}

// Each test gets its own parser, but `hooks` refers to the shared instance and has to be cleaned
// after the test.
class DiscoveryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // With the fake clock, scheduled work runs when nextTurn() advances the time, so a test
        // can look at the state before and after it.
        Scheduler::shared().useFakeClock(true);
        Log::setSink([this](const QString& line) { logged << line; });
        BundleLocator::setResourcesPath(TestEnvironment::home() + QStringLiteral("/resources"));
        internal = DirectoryLocations::internalActionsDirectory();
        user = DirectoryLocations::userActionsDirectory();
        const QString fixtures = TestEnvironment::fixturesPath() + QStringLiteral("/actions/discovery");
        copyTree(fixtures + QStringLiteral("/internal"), internal);
        copyTree(fixtures + QStringLiteral("/user"), user);
        hooks.showPrefsWithViewIdentifier = [this](const QString& pane) {
            // Records the alert count at the moment the pane is opened: "after alerts:1" shows
            // that the warning came first.
            events << QStringLiteral("prefs:") + pane + QStringLiteral(" after alerts:") +
                          QString::number(TestEnvironment::alerts().size());
        };
    }
    void TearDown() override
    {
        BundleLocator::setResourcesPath(QString());
        // The hooks outlive the test, and their lambdas capture the fixture or locals of a test,
        // so they must be dropped here.
        hooks = ActionLibraryHooks();
    }
    // The next turn of the event loop, where the duplicate warning runs.
    void nextTurn() { Scheduler::shared().advance(0.01); }
    // First match in list order, so for a name held twice this is the internal action; null when
    // none matches.
    ActionFilePtr find(const QString& name)
    {
        for (const ActionFilePtr& a : parser.actionFiles()) {
            if (a->actionName() == name)
                return a;
        }
        return nullptr;
    }

    ActionLibraryHooks& hooks = ActionLibraryHooks::shared();
    ActionFileParser parser;
    QString internal;
    QString user;
    QStringList logged;
    QStringList events;
};

TEST_F(DiscoveryTest, ListsInternalThenUserActionsAndSkipsWhatIsNoAction)
{
    const QList<ActionFilePtr> list = parser.actionFiles();
    // Sorted for the name check, because the order inside one folder is not part of the
    // expectation; the checks by index below show that the two internal actions precede the five
    // user ones.
    QStringList listed = names(list);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Both Scripts Python"), QStringLiteral("Incomplete Meta"),
                                   QStringLiteral("Internal Action"), QStringLiteral("Mixed Case"),
                                   QStringLiteral("Shared Name"), QStringLiteral("Shared Name"),
                                   QStringLiteral("Upper Case")}));
    ASSERT_EQ(list.size(), 7);
    EXPECT_FALSE(list[0]->isUserScript());
    EXPECT_FALSE(list[1]->isUserScript());
    for (int i = 2; i < list.size(); ++i)
        EXPECT_TRUE(list[i]->isUserScript()) << list[i]->actionName().toStdString();

    // The extension is matched without regard to case, but the paths keep the spelling found on
    // disk.
    const ActionFilePtr upper = find(QStringLiteral("Upper Case"));
    EXPECT_EQ(upper->taskPath(), user + QStringLiteral("/Upper Case.QUORVANE"));
    EXPECT_FALSE(upper->isBundle());

    const ActionFilePtr mixed = find(QStringLiteral("Mixed Case"));
    EXPECT_TRUE(mixed->isBundle());
    EXPECT_FALSE(mixed->isPythonAction());
    EXPECT_EQ(mixed->bundlePath(), user + QStringLiteral("/Mixed Case.QvBundle"));
    EXPECT_EQ(mixed->scriptPath(), user + QStringLiteral("/Mixed Case.QvBundle/action.rb"));

    const ActionFilePtr both = find(QStringLiteral("Both Scripts Python"));
    EXPECT_TRUE(both->isPythonAction());
    EXPECT_EQ(both->taskPath(), user + QStringLiteral("/Both Scripts.qvbundle"));
    EXPECT_EQ(both->scriptPath(), user + QStringLiteral("/Both Scripts.qvbundle/action.py"));

    EXPECT_FALSE(upper->metaValidationFailed());
    EXPECT_TRUE(upper->metaValidationErrors().isNull());
    // Missing fields do not keep an action out of the list; they are gathered one per line. The
    // Handles line also depends on the action responding to drags, as its text says.
    const ActionFilePtr incomplete = find(QStringLiteral("Incomplete Meta"));
    EXPECT_TRUE(incomplete->metaValidationFailed());
    EXPECT_EQ(incomplete->metaValidationErrors(),
              QStringLiteral("-Description field is missing\n-Handles field is missing and action responds to drag "
                             "events\n-Creator field is missing\n-URL field is missing\n"));

    // The bundle without a script and the file that is not UTF-8, one line each.
    QStringList readErrors = logged.filter(QStringLiteral("Error reading file at "));
    // Sorting puts "No Script" before "Not UTF8", since a space sorts before "t", whatever order
    // the scan met them in.
    readErrors.sort();
    ASSERT_EQ(readErrors.size(), 2) << logged.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(readErrors[0].contains(user + QStringLiteral("/No Script.qvbundle/action.rb")));
    EXPECT_TRUE(readErrors[1].contains(user + QStringLiteral("/Not UTF8.quorvane")));
}

TEST_F(DiscoveryTest, LinksAndPipesAreNotListed)
{
    // One link points to a single-file action and one to a bundle; both targets are listed actions
    // themselves, so being a link is what keeps these two out.
    ASSERT_TRUE(
        QFile::link(internal + QStringLiteral("/Internal Action.quorvane"), user + QStringLiteral("/Link.quorvane")));
    ASSERT_TRUE(QFile::link(user + QStringLiteral("/Mixed Case.QvBundle"), user + QStringLiteral("/Link.qvbundle")));
    // Reading a pipe would block the program for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(user + QStringLiteral("/Pipe.quorvane")).constData(), 0600), 0);
    QDir().mkpath(user + QStringLiteral("/Piped.qvbundle"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(user + QStringLiteral("/Piped.qvbundle/action.rb")).constData(), 0600), 0);

    for (const ActionFilePtr& a : parser.actionFiles()) {
        EXPECT_FALSE(a->taskPath().contains(QStringLiteral("Link"))) << a->taskPath().toStdString();
        // "Pipe" also matches "Piped.qvbundle", so this one check covers the lone pipe and the
        // bundle.
        EXPECT_FALSE(a->taskPath().contains(QStringLiteral("Pipe"))) << a->taskPath().toStdString();
    }
    EXPECT_EQ(names(parser.actionFiles()).count(QStringLiteral("Internal Action")), 1);
    // actionFiles() has run twice by now, yet the line was logged once: the second call was
    // answered from the cache.
    EXPECT_EQ(logged.filter(QStringLiteral("Piped.qvbundle/action.rb")).size(), 1);
}

TEST_F(DiscoveryTest, DuplicateNamesAreAlertedOncePerChangeOnTheNextTurn)
{
    parser.actionFiles();
    EXPECT_TRUE(TestEnvironment::alerts().empty()) << "the warning must not run inside the scan";
    nextTurn();
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    const auto& alert = TestEnvironment::alerts().front();
    EXPECT_EQ(alert.style, Alert::Style::Critical);
    EXPECT_EQ(alert.title, QStringLiteral("Duplicate action bundles named 'Shared Name' detected"));
    EXPECT_EQ(alert.text, QStringLiteral("There are currently multiple Quorvane action bundles with the name 'Shared "
                                         "Name'.\n\nYou must either rename or delete one as each action bundle must "
                                         "have a unique name."));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(events, QStringList{QStringLiteral("prefs:User Actions after alerts:1")});

    // The internal action is listed first and wins lookups.
    EXPECT_FALSE(parser.getActionWithType(QStringLiteral("Shared Name"))->isUserScript());

    // Same duplicates again: nothing new.
    parser.invalidateActionsCache();
    parser.actionFiles();
    nextTurn();
    EXPECT_EQ(TestEnvironment::alerts().size(), 1u);

    // Resolved: nothing. Back again: warned again.
    const QString duplicate = user + QStringLiteral("/Shared Name.quorvane");
    ASSERT_TRUE(QFile::rename(duplicate, user + QStringLiteral("/Renamed.quorvane.off")));
    parser.invalidateActionsCache();
    parser.actionFiles();
    nextTurn();
    EXPECT_EQ(TestEnvironment::alerts().size(), 1u);
    // The result holds an empty list, which differs from the unset value of a parser that skipped
    // the check. That reset is what lets the same name warn again below.
    EXPECT_EQ(parser.lastDuplicateActionFileNames(), QStringList{});

    writeAction(duplicate, QStringLiteral("Shared Name"));
    parser.invalidateActionsCache();
    parser.actionFiles();
    nextTurn();
    EXPECT_EQ(TestEnvironment::alerts().size(), 2u);

    // A third copy changes the list: the several-names form, the name twice.
    writeAction(user + QStringLiteral("/Third.quorvane"), QStringLiteral("Shared Name"));
    parser.invalidateActionsCache();
    parser.actionFiles();
    nextTurn();
    ASSERT_EQ(TestEnvironment::alerts().size(), 3u);
    EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("Duplicate action bundle names detected"));
    EXPECT_EQ(
        TestEnvironment::alerts().back().text,
        QStringLiteral("The following action bundles have duplicates with the same name:\n\n-Shared Name\n-Shared "
                       "Name\n\nYou must either rename or delete the duplicates."));
}

TEST_F(DiscoveryTest, InstallerCanSkipTheDuplicateCheck)
{
    parser.setSkipDuplicatesCheck(true);
    parser.actionFiles();
    nextTurn();
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    // Unset rather than empty: the check did not run, so there is no earlier list to compare with.
    EXPECT_FALSE(parser.lastDuplicateActionFileNames().has_value());
}

TEST_F(DiscoveryTest, ListIsCachedUntilInvalidated)
{
    // `held` outlives the invalidation through its own reference. The rescan builds new ActionFile
    // objects, so code that compares pointers across a rescan would see different actions under
    // the same name.
    const ActionFilePtr held = parser.getActionWithType(QStringLiteral("Upper Case"));
    writeAction(user + QStringLiteral("/Later.quorvane"), QStringLiteral("Later"));
    EXPECT_FALSE(parser.getActionWithType(QStringLiteral("Later")));
    parser.invalidateActionsCache();
    EXPECT_FALSE(parser.isCached());
    EXPECT_TRUE(parser.getActionWithType(QStringLiteral("Later")));
    EXPECT_NE(parser.getActionWithType(QStringLiteral("Upper Case")), held);
    EXPECT_EQ(held->actionName(), QStringLiteral("Upper Case"));
}

TEST_F(DiscoveryTest, Lookups)
{
    const QList<ActionFilePtr> mine = parser.getUserActionFiles();
    EXPECT_EQ(mine.size(), 5);
    for (const ActionFilePtr& a : mine)
        EXPECT_TRUE(a->isUserScript());
    // Names and task paths must match in case, even though the scan accepts an extension in upper
    // or mixed case.
    EXPECT_FALSE(parser.getActionWithType(QStringLiteral("upper case")));
    const ActionFilePtr byPath = parser.getActionWithTaskPath(user + QStringLiteral("/Upper Case.QUORVANE"));
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->actionName(), QStringLiteral("Upper Case"));
    EXPECT_FALSE(parser.getActionWithTaskPath(user + QStringLiteral("/upper case.quorvane")));
}

TEST_F(DiscoveryTest, ProcessPathOfSingleItems)
{
    // Refused in turn: an empty path, the user folder itself, a hidden file and a folder with a
    // script's extension.
    EXPECT_FALSE(parser.processPath(QString()));
    EXPECT_FALSE(parser.processPath(user + QLatin1Char('/')));
    EXPECT_FALSE(parser.processPath(user + QStringLiteral("/.Hidden Action.quorvane")));
    EXPECT_FALSE(parser.processPath(user + QStringLiteral("/Folder Named Like A Script.quorvane")));

    const QString outside = TestEnvironment::home() + QStringLiteral("/Download.quorvane");
    writeAction(outside, QStringLiteral("Download"));
    const ActionFilePtr fresh = parser.processPath(outside);
    ASSERT_TRUE(fresh);
    // Being a user script follows from lying in the user folder; this file is a valid action but
    // lies outside it.
    EXPECT_FALSE(fresh->isUserScript());
    EXPECT_EQ(fresh->taskPath(), outside);
    EXPECT_TRUE(parser.processPath(user + QStringLiteral("/Upper Case.QUORVANE"))->isUserScript());
}

TEST_F(DiscoveryTest, SharingActionsComeLastAndPreferredOrderLeavesOutThoseOnTheGrid)
{
    auto sharing = [](const QString& name) {
        auto a = std::make_shared<ActionFile>();
        a->setActionName(name);
        a->setIsSharingService(true);
        a->setHandles({QVFilesDragType});
        return a;
    };
    const ActionFilePtr email = sharing(QStringLiteral("Email"));
    const ActionFilePtr messages = sharing(QStringLiteral("Messages"));
    hooks.sharingServiceActionFiles = [&] { return QList<ActionFilePtr>{email, messages}; };
    QStringList onGrid;
    hooks.hasAddedActionWithType = [&](const QString& type) { return onGrid.contains(type); };

    const QList<ActionFilePtr> all = parser.actionFiles();
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(all[all.size() - 2], email);
    EXPECT_EQ(all.last(), messages);

    // Messages comes first, then Upper Case; "Not Installed" matches nothing and leaves no gap.
    // The others follow in list order, so the total stays that of the full list.
    const QStringList wanted{QStringLiteral("Messages"), QStringLiteral("Not Installed"), QStringLiteral("Upper Case")};
    QList<ActionFilePtr> ordered = parser.getActionsWithPreferredOrder(wanted);
    ASSERT_EQ(ordered.size(), all.size());
    EXPECT_EQ(ordered[0], messages);
    EXPECT_EQ(ordered[1]->actionName(), QStringLiteral("Upper Case"));
    QList<ActionFilePtr> rest = all;
    rest.removeOne(messages);
    rest.removeOne(ordered[1]);
    EXPECT_EQ(ordered.mid(2), rest);

    // The lambda reads `onGrid` by reference, so this takes effect at the next call without a
    // rescan.
    onGrid << QStringLiteral("Messages");
    ordered = parser.getActionsWithPreferredOrder(wanted);
    EXPECT_EQ(ordered.size(), all.size() - 1);
    EXPECT_FALSE(ordered.contains(messages));
    EXPECT_EQ(ordered[0]->actionName(), QStringLiteral("Upper Case"));
}

TEST_F(DiscoveryTest, UniqueNameForACopy)
{
    EXPECT_EQ(parser.getUniqueNameForCopiedActionWithPrefix(QStringLiteral("Brand New")), QStringLiteral("Brand New"));
    writeAction(user + QStringLiteral("/Upper Case 2.quorvane"), QStringLiteral("Upper Case 2"));
    parser.invalidateActionsCache();
    // "Upper Case" and "Upper Case 2" are taken, so counting goes on to 3. A free name, as above,
    // comes back unchanged, and a first copy gets 2.
    EXPECT_EQ(parser.getUniqueNameForCopiedActionWithPrefix(QStringLiteral("Upper Case")),
              QStringLiteral("Upper Case 3"));
    EXPECT_EQ(parser.getUniqueNameForCopiedActionWithPrefix(QStringLiteral("Mixed Case")),
              QStringLiteral("Mixed Case 2"));
}

} // namespace
