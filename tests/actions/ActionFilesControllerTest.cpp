/*
 * Runs the action installer against real files in a private home folder and checks what lands on
 * disk, which alerts appear, what is logged and which notifications go out. The helpers build
 * scripts, bundle folders and archives; the fixture redirects hooks, log lines and notifications
 * into lists that the tests compare. Plain scripts are installed within the call itself, while
 * bundles and archives finish on a thread, so those tests have to let the event loop run before
 * they look at results. Recorded alerts pile up during a test, so tests that check several cases
 * note the count beforehand and look only at what came after. Table-driven tests likewise reset
 * whatever an earlier case could have left behind.
 */
#include "ActionFileParser.h"
#include "ActionFilesController.h"
#include "ActionLibraryHooks.h"
#include "DirectoryLocations.h"
#include "DownloadProgressWindowController.h"
#include "InstallerHooks.h"
#include "TestArchive.h"
#include "TestEnvironment.h"
#include "ZipExtractor.h"

#include "BundleLocator.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "WindowLevel.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Builds a script that passes validation. Both arguments are filled in by a single arg() call, so
// a "%2" inside the name would stay as text. With no extra fields the %2 line is empty; extra
// fields have to end in a line break themselves, or the blank line that closes the header is lost.
QByteArray script(const QString& name, const QString& extraFields = QString())
{
    return QStringLiteral("#!/usr/bin/env ruby\n# Quorvane Action Info\n# Name: %1\n# Description: Test action\n"
                          "# Handles: Files\n# Creator: Tester\n# URL: https://example.invalid\n%2\nputs 'run'\n")
        .arg(name, extraFields)
        .toUtf8();
}

// A header without Description, Creator and URL.
QByteArray invalidScript(const QString& name)
{
    // The marker line and the Name are still there, so the file is refused for its missing fields
    // and not for failing to look like an action. BatchCountsAndSummaryTexts expects "Invalid
    // Action Meta Data" for it.
    return QStringLiteral("# Quorvane Action Info\n# Name: %1\n\nputs 'run'\n").arg(name).toUtf8();
}

// Creates missing parent folders, replaces the content and sets the mode last. The explicit chmod
// makes the mode exact, whatever the umask is and whatever mode an already existing file had. The
// ASSERT macros need a void function, and when they fail they leave only this helper, not the test
// that called it.
void writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A file that can't be opened reads as empty, so a missing file and an empty one look alike here.
// Comparisons with expected non-empty content fail for both.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Uses lstat, so a link reports its own mode and not that of its target. The mask 07777 keeps the
// set-id and sticky bits in the result: a file left at 04755 would not compare equal to 0755.
mode_t modeOf(const QString& path)
{
    struct stat st = {};
    // The failure value lies outside the 07777 range, so a missing file can't match any expected
    // mode.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

// Looks at the path itself, so a link counts even when its target is gone. A missing path gives
// false, which is why tests that expect "no link" also read the content.
bool isLink(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Every entry below `root`, links not followed.
QStringList tree(const QString& root)
{
    // Paths are relative to the root and sorted, because QDirIterator promises no order. Two
    // snapshots can then be compared directly to prove that nothing was added or removed. Only
    // names are compared; changed content or modes need checks of their own.
    QStringList entries;
    // Hidden brings in dot files, and System brings in pipes, device files and broken links.
    // Without them a leftover of that kind would go unnoticed in a comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// Lists one level only, sorted by name so that it can be compared with a literal list. A folder
// that doesn't exist gives an empty list too, so "nothing installed" holds whether or not the
// folder was created.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The folder's name and the script's Name are separate arguments, so a test can make them differ
// and see which of them the installed bundle is called after.
std::vector<TestArchive::Entry> bundleEntries(const QByteArray& folder, const QString& name)
{
    return {TestArchive::folder(folder), TestArchive::file(folder + "/action.rb", script(name))};
}

// Gives each test its own installer and catches everything it reports. The callbacks set up here
// capture the fixture and write into its lists, so a test reads those lists after the install has
// ended instead of providing callbacks itself.
class InstallerTest : public testing::Test {
protected:
    // Points the shared services at this fixture before the test body runs. Of the folders named
    // here only the sources folder is created; the others are just paths at this point.
    void SetUp() override
    {
        home = TestEnvironment::home();
        Log::setSink([this](const QString& line) { logged << line; });
        BundleLocator::setResourcesPath(home + QStringLiteral("/resources"));
        userActions = DirectoryLocations::userActionsDirectory();
        sources = home + QStringLiteral("/sources");
        temporary = home + QStringLiteral("/tmp");
        QDir().mkpath(sources);
        ActionLibraryHooks::shared().prepareGrid = [this] { ++gridRebuilds; };
        ActionLibraryHooks::shared().showPrefsWithViewIdentifier = [this](const QString& pane) { panes << pane; };
        InstallerHooks::shared().addAction = [this](const ActionFilePtr& action) { added << action; };
        DownloadProgressWindowController::registerFactory();
        // Both notifications go into one list in order of arrival, so a test can check their order
        // relative to each other and not only how often each one came. The sender is checked on
        // each arrival.
        for (const QString& name : {QVReloadUserActionsTable, QVActionSingleInstallCompleted}) {
            NotificationCenter::defaultCenter().addObserver(&observer, name, nullptr, [this](const Notification& n) {
                EXPECT_EQ(n.object, &installer);
                notifications << n.name;
            });
        }
        // The parser is shared by the whole process. Its cache is emptied before and after each
        // test so that actions parsed from one test's folder don't turn up in the next.
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // The hooks are process-wide and capture this fixture, so they are replaced with default ones
    // before it is destroyed. The application version is reset as well, because
    // ActionsNeedingANewerProgramAreRefused sets it to 3.8 and other tests would otherwise run
    // with that version.
    void TearDown() override
    {
        ActionLibraryHooks::shared() = ActionLibraryHooks();
        InstallerHooks::shared() = InstallerHooks();
        DownloadProgressWindow::setFactory({});
        BundleLocator::setResourcesPath(QString());
        QCoreApplication::setApplicationVersion(QString());
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // Waits until the installer reports that it is idle. After a plain script that is already so
    // and the condition holds at once. The result has to be asserted, since reading the folders
    // after a failed wait would examine a half-done install.
    bool waitForInstall()
    {
        return TestEnvironment::waitUntil([this] { return !installer.isAlreadyInstallingAction(); });
    }

    QString source(const QString& name) const { return sources + QLatin1Char('/') + name; }
    // The path an item has once installed; nothing is created or checked. It also serves to place
    // an "old version" there before an install.
    QString installed(const QString& name) const { return userActions + QLatin1Char('/') + name; }

    // Writes the archive into the sources folder. Failure is reported with EXPECT because ASSERT
    // can't be used in a function that returns a value.
    QString makeArchive(const QString& fileName, const std::vector<TestArchive::Entry>& entries)
    {
        const QString path = source(fileName);
        EXPECT_TRUE(TestArchive::write(path, entries));
        return path;
    }

    // Finds the text anywhere within a single logged line. A message split over two lines would
    // not be found, which MetadataRewriteLineRules relies on.
    bool logHas(const QString& text) const
    {
        return std::any_of(logged.begin(), logged.end(), [&](const QString& l) { return l.contains(text); });
    }

    // The root that the other folders are derived from. Tests snapshot it as a whole to show that
    // an install touched nothing else.
    QString home;
    QString userActions;
    QString sources;
    // Where archives are expected to be unpacked. Tests check that it is empty again after
    // success, refusal and cancelling.
    QString temporary;
    QStringList logged;
    QStringList notifications;
    QStringList panes;
    QList<ActionFilePtr> added;
    // Counts the calls of the prepareGrid hook.
    int gridRebuilds = 0;
    QObject observer;
    // Declared last and therefore destroyed first, while the lists and the observer that its
    // callbacks use are still alive. Keep it last when adding members.
    ActionFilesController installer;
};

// Runs batches of mixed items and compares the count, the installed files, the notifications and
// the alerts with the table. An item that fails validation gets an alert of its own and the batch
// goes on; an item of an unsuitable kind is left out without a word.
TEST_F(InstallerTest, BatchCountsAndSummaryTexts)
{
    // Tells the loop below what to write for an item. Other is a valid script under a name such as
    // notes.txt, so it is left out for its extension and not for its content.
    enum Kind { Valid, Invalid, BundleFolder, FolderNamedLikeScript, Other };
    struct Item {
        QString fileName;
        Kind kind;
    };
    struct Case {
        const char* label;
        std::vector<Item> items;
        // Also the expected number of reload notifications: one for each installed item and none
        // for the batch as a whole.
        quint64 installedCount;
        // In order of appearance. Validation alerts come up while the batch is running, and the
        // summary, if there is one, comes last.
        QStringList alertTitles;
        QStringList installedFiles;
    };
    // In the first case two of three paths succeed, so the count is 2, the alert for Broken comes
    // first and the plural summary follows. With one success the singular title is used, and with
    // none there is no summary at all. Upper.QUORVANE is expected to raise a validation alert,
    // which shows that the extension is matched regardless of case.
    const std::vector<Case> cases = {
        {"three paths of which one fails validation",
         {{"First.quorvane", Valid}, {"Broken.quorvane", Invalid}, {"Second.qvbundle", BundleFolder}},
         2,
         {"Invalid Action Meta Data", "New Actions Installed"},
         {"First.quorvane", "Second.qvbundle"}},
        {"one success among paths that are left out",
         {{"notes.txt", Other}, {"Only.quorvane", Valid}, {"Folder.quorvane", FolderNamedLikeScript}},
         1,
         {"Quorvane Action Installed"},
         {"Only.quorvane"}},
        {"nothing installable", {{"notes.txt", Other}, {"Folder.quorvane", FolderNamedLikeScript}}, 0, {}, {}},
        {"everything fails validation",
         {{"Broken.quorvane", Invalid}, {"Upper.QUORVANE", Invalid}},
         0,
         {"Invalid Action Meta Data", "Invalid Action Meta Data"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Files from the previous case would otherwise appear among the installed ones. The
        // sources are cleared too, since several cases reuse a name, such as Folder.quorvane.
        QDir(userActions).removeRecursively();
        QDir(sources).removeRecursively();
        QDir().mkpath(userActions);
        notifications.clear();
        // Alerts are not cleared between cases, so those of this case are the ones from this index
        // on.
        const std::size_t alertsBefore = TestEnvironment::alerts().size();

        QStringList paths;
        for (const Item& item : c.items) {
            const QString path = source(item.fileName);
            // Both the file name and the Name of the action come from the item: "First.quorvane"
            // gives "First". The singular summary below therefore begins with "Only".
            const QString name = QFileInfo(item.fileName).completeBaseName();
            switch (item.kind) {
            case Valid:
                writeFile(path, script(name));
                break;
            case Invalid:
                writeFile(path, invalidScript(name));
                break;
            case BundleFolder:
                writeFile(path + QStringLiteral("/action.rb"), script(name));
                break;
            // Written just like a bundle folder, with a valid action.rb inside. Only the folder's
            // extension differs, and that alone keeps it from being installed.
            case FolderNamedLikeScript:
                writeFile(path + QStringLiteral("/action.rb"), script(name));
                break;
            case Other:
                writeFile(path, script(name));
                break;
            }
            paths << path;
        }
        installer.addActionBundlesOrScripts(paths);
        // Bundle folders are copied on a background thread.
        ASSERT_TRUE(waitForInstall());
        EXPECT_EQ(installer.numActionFilesAdded(), c.installedCount);
        EXPECT_EQ(entriesOf(userActions), c.installedFiles);
        // The whole list has to match, so this also shows that a batch doesn't post the
        // single-install notification, even when just one action was installed.
        EXPECT_EQ(notifications, QStringList(qsizetype(c.installedCount), QVReloadUserActionsTable));
        QStringList titles;
        for (std::size_t i = alertsBefore; i < TestEnvironment::alerts().size(); ++i)
            titles << TestEnvironment::alerts()[i].title;
        EXPECT_EQ(titles, c.alertTitles);
        if (c.alertTitles.isEmpty())
            continue;
        // The last alert is the summary only if something was installed. When everything failed
        // validation, the last alert is a validation alert, and neither branch below looks at it.
        const TestEnvironment::ShownAlert& summary = TestEnvironment::alerts().back();
        if (c.installedCount >= 2) {
            EXPECT_EQ(summary.text, QStringLiteral("%1 new actions were installed successfully.\n\nYou can add these "
                                                   "actions to the grid from the add action menu.")
                                        .arg(c.installedCount));
            EXPECT_EQ(summary.buttons, QStringList{QStringLiteral("OK")});
        } else if (c.installedCount == 1) {
            EXPECT_EQ(summary.text, QStringLiteral("Only has been installed successfully.\n\nYou can now add actions "
                                                   "to the grid that use this script."));
            EXPECT_EQ(summary.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Add to Grid")}));
        }
    }
}

// Answers the singular summary with its second button, "Add to Grid", and checks that the
// addAction hook receives the action as installed, not as found in the sources folder.
TEST_F(InstallerTest, AddToGridHandsTheInstalledActionOn)
{
    writeFile(source(QStringLiteral("Resize.quorvane")), script(QStringLiteral("Resize Images")));
    // The answer has to be queued before the call, because the script is installed and its summary
    // shown before the call returns.
    TestEnvironment::scriptAlertAnswers({Alert::SecondButton});
    installer.addActionBundlesOrScripts({source(QStringLiteral("Resize.quorvane"))});

    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first()->actionName(), QStringLiteral("Resize Images"));
    // A script keeps its file name, Resize.quorvane, although its Name is "Resize Images". A
    // zipped bundle is named after its Name instead.
    EXPECT_EQ(added.first()->taskPath(), installed(QStringLiteral("Resize.quorvane")));
    EXPECT_EQ(added.first(), installer.lastInstalledActionFile());
}

// Three different names are in play: the archive is Downloaded, the folder in it Whatever, and the
// action Resize Images. The progress window shows the first, the second disappears, and the third
// becomes the installed name.
TEST_F(InstallerTest, ZippedBundleIsInstalledUnderItsActionName)
{
    std::vector<TestArchive::Entry> entries = bundleEntries("Whatever.qvbundle", QStringLiteral("Resize Images"));
    entries.push_back(TestArchive::file("Whatever.qvbundle/icon.png", "not really a picture", 0600));
    entries.push_back(TestArchive::folder("Whatever.qvbundle/lib", 0700));
    // Set-id bits and write access for others are not kept.
    entries.push_back(TestArchive::file("Whatever.qvbundle/lib/helper.rb", "puts 1\n", 06777));
    const QString archive = makeArchive(QStringLiteral("Downloaded.qvbundle"), entries);

    // The second argument asks for a single install, which reports its end with a notification of
    // its own and shows no summary alert.
    installer.addActionBundleOrScriptWithPath(archive, true);
    ASSERT_TRUE(installer.isAlreadyInstallingAction());
    EXPECT_TRUE(installer.isZippedBundle());
    // The installer gives out only its progress interface. The cast works because SetUp registered
    // the factory for the real window, and it has to happen before waiting, since the pointer is
    // null once the install has ended.
    auto* window = dynamic_cast<DownloadProgressWindowController*>(installer.unzipProgress());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(WindowLevel::get(window->window()), WindowLevel::ProgramWindow);
    EXPECT_EQ(window->labelText(), QStringLiteral("Installing Downloaded..."));
    EXPECT_FALSE(window->isIndeterminate());

    ASSERT_TRUE(waitForInstall());
    const QString bundle = installed(QStringLiteral("Resize Images.qvbundle"));
    EXPECT_EQ(entriesOf(userActions), QStringList{QStringLiteral("Resize Images.qvbundle")});
    EXPECT_EQ(installer.actionCopyToPath(), bundle);
    EXPECT_EQ(readFile(bundle + QStringLiteral("/action.rb")), script(QStringLiteral("Resize Images")));
    // Modes stored in the archive are kept where they are harmless: 0600 and 0700 come through
    // unchanged. For the helper, 06777 loses the set-id bits (06000) and write access for group
    // and others (0022), which leaves 0755.
    EXPECT_EQ(modeOf(bundle + QStringLiteral("/action.rb")), mode_t(0755));
    EXPECT_EQ(modeOf(bundle + QStringLiteral("/icon.png")), mode_t(0600));
    EXPECT_EQ(modeOf(bundle + QStringLiteral("/lib")), mode_t(0700));
    EXPECT_EQ(modeOf(bundle + QStringLiteral("/lib/helper.rb")), mode_t(0755));
    // The time recorded in the archive is carried over to the file, so it isn't the time of
    // installing.
    EXPECT_EQ(QFileInfo(bundle + QStringLiteral("/icon.png")).lastModified(),
              QDateTime(QDate(2021, 3, 14), QTime(15, 9, 26)));

    // The table is told to reload before the end of the install is announced, so whoever waits for
    // the second notification can rely on the first having gone out.
    EXPECT_EQ(notifications, (QStringList{QVReloadUserActionsTable, QVActionSingleInstallCompleted}));
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    EXPECT_EQ(installer.unzipProgress(), nullptr);
    EXPECT_TRUE(entriesOf(temporary).isEmpty()) << "the unpacking folder is removed";
    ASSERT_NE(installer.lastInstalledActionFile(), nullptr);
    EXPECT_EQ(installer.lastInstalledActionFile()->taskPath(), bundle);
    // The number is exact, so both a lost and an additional grid rebuild during one single install
    // show up here.
    EXPECT_EQ(gridRebuilds, 2);
}

// Puts other entries before the bundle. Neither the first entry of the archive, __MACOSX, nor the
// first by name, "A README.txt", is the bundle, so taking whichever comes first would fail. The
// ._Picked.qvbundle file has the right extension but lies in a subfolder.
TEST_F(InstallerTest, ArchiveWithEntriesBesideTheBundlePicksTheBundle)
{
    std::vector<TestArchive::Entry> entries = {
        TestArchive::folder("__MACOSX"),
        TestArchive::file("__MACOSX/._Picked.qvbundle", "resource fork"),
        TestArchive::file("A README.txt", "read me"),
    };
    // Each entry is copied by value so that it can be changed before being added.
    for (TestArchive::Entry entry : bundleEntries("Picked.qvbundle", QStringLiteral("Picked"))) {
        // Made where no Unix mode is stored.
        entry.unixHost = false;
        entries.push_back(entry);
    }
    installer.addActionBundlesOrScripts({makeArchive(QStringLiteral("Mixed.qvbundle"), entries)});
    ASSERT_TRUE(waitForInstall());

    EXPECT_EQ(entriesOf(userActions), QStringList{QStringLiteral("Picked.qvbundle")});
    // With no mode in the archive there is nothing to carry over, yet the folder has to be
    // enterable and the script executable. Both end up as 0755.
    EXPECT_EQ(modeOf(installed(QStringLiteral("Picked.qvbundle"))), mode_t(0755));
    EXPECT_EQ(modeOf(installed(QStringLiteral("Picked.qvbundle/action.rb"))), mode_t(0755));
    ASSERT_FALSE(TestEnvironment::alerts().empty());
    EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("Quorvane Action Installed"));
}

// Each case adds one unacceptable entry to a good bundle, or hands over something that isn't a
// usable archive. The rule being checked is all or nothing: a single such entry refuses the whole
// archive, so the good bundle in it isn't installed either.
TEST_F(InstallerTest, HostileArchivesAreRefusedWithNothingWrittenOutside)
{
    // An existing folder under home that the absolute path and the symbolic link lead to. Being
    // under home, it is part of the snapshot, so a file arriving there is noticed.
    const QByteArray outside = QFile::encodeName(home + QStringLiteral("/outside"));
    QDir().mkpath(QString::fromUtf8(outside));
    struct Case {
        const char* label;
        std::vector<TestArchive::Entry> entries;
        QByteArray rawBytes; // written instead of an archive when not empty
    };
    // The good entries come first, so when the bad entry is reached the archive has already looked
    // like an ordinary bundle. The refusal can then be due only to what was added.
    auto withBundle = [](std::vector<TestArchive::Entry> hostile) {
        std::vector<TestArchive::Entry> entries = bundleEntries("Good.qvbundle", QStringLiteral("Good"));
        entries.insert(entries.end(), hostile.begin(), hostile.end());
        return entries;
    };
    // The name contains a NUL byte. An array keeps it, and sizeof minus one gives the full length
    // without the closing terminator; handed over as a plain C string it would end at
    // "Good.qvbundle/a".
    static const char nulName[] = "Good.qvbundle/a\0/../../../escape.txt";
    TestArchive::Entry encrypted = TestArchive::file("Good.qvbundle/secret.rb", "puts 1\n");
    encrypted.password = "password";
    // The link case needs both of its entries: first a link to the outside folder, then a file
    // whose path leads through it. "No entry at all" leaves rawBytes empty and so writes a real
    // archive with nothing in it, while the last case has only the opening signature of a ZIP
    // file.
    const std::vector<Case> cases = {
        {"an absolute path", withBundle({TestArchive::file(outside + "/absolute.txt", "x")}), {}},
        {"a parent folder", withBundle({TestArchive::file("../escape.txt", "x")}), {}},
        {"a parent folder inside the bundle",
         withBundle({TestArchive::file("Good.qvbundle/../../escape.txt", "x")}),
         {}},
        {"an entry named like the folder above", withBundle({TestArchive::folder("..")}), {}},
        {"an entry inside the bundle named like the folder above",
         withBundle({TestArchive::file("Good.qvbundle/..", "x")}),
         {}},
        {"a symbolic link",
         withBundle({TestArchive::link("Good.qvbundle/out", outside), TestArchive::file("Good.qvbundle/out/x", "x")}),
         {}},
        {"a character device", withBundle({TestArchive::special("Good.qvbundle/tty", S_IFCHR)}), {}},
        {"a block device", withBundle({TestArchive::special("Good.qvbundle/disk", S_IFBLK)}), {}},
        {"a named pipe", withBundle({TestArchive::special("Good.qvbundle/pipe", S_IFIFO)}), {}},
        {"a backslash path", withBundle({TestArchive::file("..\\escape.txt", "x")}), {}},
        {"a NUL byte in a name", withBundle({TestArchive::file(QByteArray(nulName, sizeof nulName - 1), "x")}), {}},
        {"a control character in a name", withBundle({TestArchive::file("Good.qvbundle/a\nb", "x")}), {}},
        {"an encrypted entry", withBundle({encrypted}), {}},
        {"no entry at all", {}, {}},
        {"something that is no archive", {}, "PK\x03\x04 but nothing more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString archive = source(QStringLiteral("Hostile.qvbundle"));
        QFile::remove(archive);
        if (c.rawBytes.isEmpty())
            ASSERT_TRUE(TestArchive::write(archive, c.entries));
        else
            writeFile(archive, c.rawBytes);
        // Taken after the archive was written, so the archive itself belongs to the expected
        // state. The snapshot covers the actions, temporary and outside folders at once.
        const QStringList homeBefore = tree(home);
        const std::size_t alertsBefore = TestEnvironment::alerts().size();
        logged.clear();

        installer.addActionBundlesOrScripts({archive});
        ASSERT_TRUE(waitForInstall());

        EXPECT_EQ(tree(home), homeBefore);
        // Exactly one alert: the failure is reported once and no summary follows.
        ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
        const TestEnvironment::ShownAlert& alert = TestEnvironment::alerts().back();
        EXPECT_EQ(alert.style, Alert::Style::Critical);
        EXPECT_EQ(alert.title, QStringLiteral("Hostile could not be installed"));
        // Only the beginning is compared, because the reason after the blank line differs from
        // case to case.
        EXPECT_TRUE(alert.text.startsWith(QStringLiteral("The archive could not be unpacked.\n\n")))
            << alert.text.toStdString();
        // The log was cleared for this case, so the line can't come from an earlier one.
        EXPECT_TRUE(logHas(QStringLiteral("ActionFilesController::unzipCompleted: Error getting contents of unzip "
                                          "destination directory ")));
        EXPECT_TRUE(notifications.isEmpty());
        EXPECT_EQ(installer.unzipProgress(), nullptr);
    }
}

// Sets the limit to 1 MB and offers an archive that unpacks to 5 MB, then installs the same
// archive under the default limit. The second half shows that the size alone was the reason for
// the refusal.
TEST_F(InstallerTest, AnArchiveThatWouldUnpackPastTheLimitIsRefusedBeforeWriting)
{
    // A small archive of zeros that unpacks to far more than it weighs.
    UserDefaults::standard().setObject(1, QStringLiteral("MaximumUnpackedSize"));
    // The setting counts in MB while the function returns bytes: 1 becomes 1,048,576.
    EXPECT_EQ(ActionFilesController::maximumUnpackedSize(), 1024u * 1024u);
    std::vector<TestArchive::Entry> entries = bundleEntries("Bomb.qvbundle", QStringLiteral("Bomb"));
    entries.push_back(TestArchive::file("Bomb.qvbundle/zeros.bin", QByteArray(5 * 1024 * 1024, '\0')));
    const QString archive = makeArchive(QStringLiteral("Bomb.qvbundle"), entries);
    // Makes sure the zeros really were compressed. Were the archive itself larger than 1 MB, a
    // check of the file's own size would pass this test as well.
    ASSERT_LT(QFileInfo(archive).size(), 64 * 1024);

    installer.addActionBundlesOrScripts({archive});
    ASSERT_TRUE(waitForInstall());

    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts().front().title, QStringLiteral("Bomb could not be installed"));
    // The total is 5 MB of zeros plus a few hundred bytes of script, which still shows as 5.0 with
    // one decimal.
    EXPECT_TRUE(TestEnvironment::alerts().front().text.endsWith(
        QStringLiteral("It would unpack to 5.0 MB, more than the limit of 1.0 MB.")))
        << TestEnvironment::alerts().front().text.toStdString();
    EXPECT_TRUE(entriesOf(userActions).isEmpty());
    // The unpacking folder must be gone after a refusal too, not only after a successful install.
    EXPECT_TRUE(entriesOf(temporary).isEmpty());
    EXPECT_TRUE(notifications.isEmpty());

    // The same archive within the default limit installs.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("MaximumUnpackedSize"));
    // With the setting removed the default of 512 MB applies.
    EXPECT_EQ(ActionFilesController::maximumUnpackedSize(), 512u * 1024u * 1024u);
    installer.addActionBundlesOrScripts({archive});
    ASSERT_TRUE(waitForInstall());
    EXPECT_EQ(entriesOf(userActions), QStringList{QStringLiteral("Bomb.qvbundle")});
}

// An archive that can't be unpacked stops the batch, unlike a script that fails validation, which
// is merely skipped. Later.quorvane is valid and would have been installed had the batch
// continued.
TEST_F(InstallerTest, FailedUnpackingEndsTheBatch)
{
    writeFile(source(QStringLiteral("Broken.qvbundle")), "not an archive");
    writeFile(source(QStringLiteral("Later.quorvane")), script(QStringLiteral("Later")));
    installer.addActionBundlesOrScripts(
        {source(QStringLiteral("Broken.qvbundle")), source(QStringLiteral("Later.quorvane"))});
    ASSERT_TRUE(waitForInstall());

    EXPECT_TRUE(entriesOf(userActions).isEmpty());
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts().front().title, QStringLiteral("Broken could not be installed"));
    // Once the batch has ended this reads true, although the install was started through the batch
    // call.
    EXPECT_TRUE(installer.singleInstall());
}

// Covers two items that fail on being read, before their header matters. Each has to give one
// alert whose entire text is the reason.
TEST_F(InstallerTest, AScriptThatCanNotBeReadIsRefusedWithTheReason)
{
    // 2 GB that take no room: a valid header, then a hole.
    const QString huge = source(QStringLiteral("Huge.quorvane"));
    writeFile(huge, script(QStringLiteral("Huge")));
    // Growing the file this way leaves a hole, so it takes almost no disk space. The header at its
    // start is valid, which leaves the size as the only ground for refusal: 2 GB against a limit
    // of 16 MB.
    ASSERT_TRUE(QFile::resize(huge, qint64(2) * 1024 * 1024 * 1024));
    // A bundle whose script is a folder, not a file.
    QDir().mkpath(source(QStringLiteral("Odd.qvbundle/action.rb")));
    // The title uses the item's file name without its extension, and the reason is compared in
    // full.
    const struct {
        QString path;
        QString title;
        QString reason;
    } cases[] = {
        {huge, QStringLiteral("Huge could not be installed"),
         QStringLiteral("The file is larger than 16 MB, too large for an action script.")},
        {source(QStringLiteral("Odd.qvbundle")), QStringLiteral("Odd could not be installed"),
         QStringLiteral("The item is not a regular file.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const std::size_t alertsBefore = TestEnvironment::alerts().size();
        installer.addActionBundlesOrScripts({c.path});
        ASSERT_TRUE(waitForInstall());
        ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
        EXPECT_EQ(TestEnvironment::alerts().back().title, c.title);
        EXPECT_EQ(TestEnvironment::alerts().back().text, c.reason);
        EXPECT_TRUE(entriesOf(userActions).isEmpty());
        EXPECT_TRUE(notifications.isEmpty());
    }
}

// Cancels an archive at the head of a batch. That isn't treated as a failure, so no alert appears,
// but the script behind it is dropped all the same.
TEST_F(InstallerTest, CancelledUnpackingInstallsNothingAndEndsTheBatch)
{
    const QString archive = makeArchive(QStringLiteral("Slow.qvbundle"), bundleEntries("Slow.qvbundle", "Slow"));
    writeFile(source(QStringLiteral("Later.quorvane")), script(QStringLiteral("Later")));
    installer.addActionBundlesOrScripts({archive, source(QStringLiteral("Later.quorvane"))});

    auto* window = dynamic_cast<DownloadProgressWindowController*>(installer.unzipProgress());
    ASSERT_NE(window, nullptr);
    // click() runs the connected code before it returns, so the three checks below see the
    // immediate effect: the window is hidden and can't be cancelled twice. The install itself
    // still has to wind down, hence the wait after them.
    window->cancelButton()->click();
    EXPECT_TRUE(installer.installCancelled());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isCancelEnabled());

    ASSERT_TRUE(waitForInstall());
    EXPECT_TRUE(entriesOf(userActions).isEmpty());
    EXPECT_TRUE(entriesOf(temporary).isEmpty());
    EXPECT_TRUE(notifications.isEmpty());
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    // The installer has let go of its progress object by now, so the window pointer from above
    // must not be used past the wait.
    EXPECT_EQ(installer.unzipProgress(), nullptr);
}

// Installs a bundle with a 64 MB file twice: the first copy runs to its end, the second is
// cancelled and must leave the first untouched.
TEST_F(InstallerTest, ABundleFolderIsCopiedOffTheMainThreadAndCanBeCancelled)
{
    constexpr qint64 Size = 64 * 1024 * 1024;
    writeFile(source(QStringLiteral("Big.qvbundle/action.rb")), script(QStringLiteral("Big")));
    QFile data(source(QStringLiteral("Big.qvbundle/data.bin")));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly) && data.resize(Size));
    data.close();
    // The timer can fire only while the main thread's event loop runs. A copy made on the main
    // thread would hold the loop up and leave the count at 0.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(1);

    // The call returns with the copy under way, its window showing; the event loop goes on turning.
    installer.addActionBundlesOrScripts({source(QStringLiteral("Big.qvbundle"))});
    EXPECT_TRUE(installer.isAlreadyInstallingAction());
    auto* window = dynamic_cast<DownloadProgressWindowController*>(installer.unzipProgress());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->labelText(), QStringLiteral("Installing Big..."));
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !installer.isAlreadyInstallingAction(); }, 120000));
    EXPECT_GT(turns, 0);
    EXPECT_EQ(QFileInfo(installed(QStringLiteral("Big.qvbundle/data.bin"))).size(), Size);
    // Nothing of the copy's own is left beside the installed action.
    EXPECT_EQ(entriesOf(userActions), QStringList{QStringLiteral("Big.qvbundle")});
    EXPECT_EQ(installer.unzipProgress(), nullptr);
    EXPECT_EQ(notifications, QStringList{QVReloadUserActionsTable});
    // Taken after the first install, whose summary alert is therefore already counted.
    const std::size_t alertsBefore = TestEnvironment::alerts().size();

    // Cancelled: nothing changes, the installed version stays, no alert.
    writeFile(source(QStringLiteral("Big.qvbundle/action.rb")), script(QStringLiteral("Big")) + "puts 2\n");
    // The reload posted by the first install has to go, or the check for an empty list below could
    // not hold.
    notifications.clear();
    installer.addActionBundlesOrScripts({source(QStringLiteral("Big.qvbundle"))});
    // Fetched anew, because the earlier window belonged to the finished install.
    window = dynamic_cast<DownloadProgressWindowController*>(installer.unzipProgress());
    ASSERT_NE(window, nullptr);
    window->cancelButton()->click();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !installer.isAlreadyInstallingAction(); }, 120000));
    // The source now ends in "puts 2" while the installed script must not. The added line is what
    // tells the two versions apart.
    EXPECT_EQ(readFile(installed(QStringLiteral("Big.qvbundle/action.rb"))), script(QStringLiteral("Big")));
    EXPECT_EQ(QFileInfo(installed(QStringLiteral("Big.qvbundle/data.bin"))).size(), Size);
    // A partly made copy would appear here as a second entry beside the installed bundle.
    EXPECT_EQ(entriesOf(userActions), QStringList{QStringLiteral("Big.qvbundle")});
    EXPECT_TRUE(notifications.isEmpty());
    EXPECT_EQ(TestEnvironment::alerts().size(), alertsBefore);
    EXPECT_EQ(installer.unzipProgress(), nullptr);
}

// The actions folder (1 MB) and the temporary folder (4 MB) each on a small file system of its own:
// the test runs again in a user and mount namespace of its own, where mounting needs no privilege.
TEST_F(InstallerTest, WhatTheDiskHasNoRoomForIsRefusedBeforeItIsWritten)
{
    // False in the process that doesn't have the namespace, where there is nothing left to do. The
    // mounts below must not be attempted there.
    if (!TestEnvironment::inOwnMountNamespace())
        return;
    QDir().mkpath(userActions);
    QDir().mkpath(temporary);
    // The 4 MB limit is of use only if the program unpacks into the folder that gets mounted, so
    // this is settled before mounting.
    ASSERT_EQ(QDir::tempPath(), temporary);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(userActions).constData(), "tmpfs", 0, "size=1m"), 0);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(temporary).constData(), "tmpfs", 0, "size=4m"), 0);
    // A scope guard: the deleter unmounts both folders on each way out from here, including a
    // failed ASSERT. The fixture pointer serves only as a non-null value, since unique_ptr skips
    // its deleter for null; nothing is deleted. MNT_DETACH lets the unmount go through even while
    // something in the folder is still in use.
    const std::unique_ptr<void, std::function<void(void*)>> unmount(this, [this](void*) {
        ::umount2(QFile::encodeName(temporary).constData(), MNT_DETACH);
        ::umount2(QFile::encodeName(userActions).constData(), MNT_DETACH);
    });
    // The actions folder is an empty 1 MB file system, so the messages are expected to name all of
    // it as free.
    const QString free = ZipExtractor::sizeText(1024 * 1024);

    struct Case {
        const char* label;
        QString path;
        QString title;
        // Only the end is compared, because failures of unpacking put a sentence of their own
        // before the reason.
        QString reasonEnd;
    };
    // A bundle folder of 3 MB; an archive that would unpack to 5 MB; one of 2 MB that unpacks but does
    // not fit into the actions folder.
    writeFile(source(QStringLiteral("Big.qvbundle/action.rb")), script(QStringLiteral("Big")));
    writeFile(source(QStringLiteral("Big.qvbundle/data.bin")), QByteArray(3 * 1024 * 1024, 'x'));
    std::vector<TestArchive::Entry> large = bundleEntries("Large.qvbundle", QStringLiteral("Large"));
    large.push_back(TestArchive::file("Large.qvbundle/zeros.bin", QByteArray(5 * 1024 * 1024, '\0')));
    std::vector<TestArchive::Entry> spill = bundleEntries("Spill.qvbundle", QStringLiteral("Spill"));
    spill.push_back(TestArchive::file("Spill.qvbundle/zeros.bin", QByteArray(2 * 1024 * 1024, '\0')));
    // Big needs 3 MB where 1 MB is free. Large would take 5 MB of the 4 MB in the temporary folder
    // and is refused before unpacking. Spill, with 2 MB, fits the temporary folder but not the
    // actions folder, so it passes the first check and fails the second.
    const std::vector<Case> cases = {
        {"a bundle folder", source(QStringLiteral("Big.qvbundle")), QStringLiteral("Big could not be installed"),
         QStringLiteral("The action needs 3.0 MB, more than the %1 free in the actions folder.").arg(free)},
        {"an archive larger than the temporary folder", makeArchive(QStringLiteral("Large.qvbundle"), large),
         QStringLiteral("Large could not be installed"),
         QStringLiteral("It would unpack to 5.0 MB, more than the 4.0 MB free on the disk.")},
        {"an unpacked archive larger than the actions folder", makeArchive(QStringLiteral("Spill.qvbundle"), spill),
         QStringLiteral("Spill could not be installed"),
         QStringLiteral("The action needs 2.0 MB, more than the %1 free in the actions folder.").arg(free)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t alertsBefore = TestEnvironment::alerts().size();
        installer.addActionBundlesOrScripts({c.path});
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !installer.isAlreadyInstallingAction(); }, 60000));
        ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
        EXPECT_EQ(TestEnvironment::alerts().back().title, c.title);
        EXPECT_TRUE(TestEnvironment::alerts().back().text.endsWith(c.reasonEnd))
            << TestEnvironment::alerts().back().text.toStdString();
        // Besides proving the refusal, the two empty folders mean that the next case starts with
        // all the space free again.
        EXPECT_TRUE(entriesOf(userActions).isEmpty());
        EXPECT_TRUE(entriesOf(temporary).isEmpty());
        EXPECT_TRUE(notifications.isEmpty());
    }
}

// Checks the waiting line for batches in three rounds: behind a single install, behind a running
// batch, and behind a batch that fails. The rounds build on each other's installed files, so their
// order matters.
TEST_F(InstallerTest, FilesHandedOverDuringAnInstallAreInstalledAfterItInOrder)
{
    const QString archive = makeArchive(QStringLiteral("First.qvbundle"), bundleEntries("First.qvbundle", "First"));
    const QString broken = source(QStringLiteral("Broken.qvbundle"));
    writeFile(broken, "not an archive");
    for (const char* name : {"Other", "Third", "Fourth", "Fifth"})
        writeFile(source(QString::fromLatin1(name) + QStringLiteral(".quorvane")), script(QString::fromLatin1(name)));
    writeFile(source(QStringLiteral("Folder.qvbundle/action.rb")), script(QStringLiteral("Folder")));
    // Collects the titles of the alerts shown since a given count. The waits below use the length
    // of this list, because several installs follow one another and the number of summaries tells
    // when the last one is done.
    const auto titlesFrom = [](std::size_t first) {
        QStringList titles;
        for (std::size_t i = first; i < TestEnvironment::alerts().size(); ++i)
            titles << TestEnvironment::alerts()[i].title;
        return titles;
    };

    // A single install unpacks on its thread: a batch handed over meanwhile waits and follows it; a
    // single install asked for meanwhile is still refused (its callers wait for the installer).
    std::size_t before = TestEnvironment::alerts().size();
    installer.addActionBundleOrScriptWithPath(archive, true);
    ASSERT_TRUE(installer.isAlreadyInstallingAction());
    // x.txt is left out before the batch is put in line, so the waiting batch below holds just one
    // path.
    installer.addActionBundlesOrScripts({source(QStringLiteral("Other.quorvane")), source(QStringLiteral("x.txt"))});
    // Refused outright rather than put in line: Third is missing from the waiting batches and from
    // the installed files below.
    installer.addActionBundleOrScriptWithPath(source(QStringLiteral("Third.quorvane")), true);
    EXPECT_TRUE(installer.paths().isEmpty());
    EXPECT_EQ(installer.waitingBatches(), QList<QStringList>{{source(QStringLiteral("Other.quorvane"))}});
    // The single install shows no alert, so the first alert to appear is the summary of the batch
    // that waited.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return titlesFrom(before).size() == 1; }));
    EXPECT_TRUE(installer.waitingBatches().isEmpty());
    EXPECT_EQ(titlesFrom(before), QStringList{QStringLiteral("Quorvane Action Installed")});
    EXPECT_EQ(TestEnvironment::alerts().back().text.left(5), QStringLiteral("Other"));
    EXPECT_EQ(entriesOf(userActions),
              (QStringList{QStringLiteral("First.qvbundle"), QStringLiteral("Other.quorvane")}));
    // First's two notifications come before Other's reload, so the single install is fully
    // announced before the waiting batch posts anything.
    EXPECT_EQ(notifications,
              (QStringList{QVReloadUserActionsTable, QVActionSingleInstallCompleted, QVReloadUserActionsTable}));

    // A batch whose bundle folder is copied on a thread; two batches handed over meanwhile follow it one
    // after the other, each with its own summary.
    before = TestEnvironment::alerts().size();
    installer.addActionBundlesOrScripts({source(QStringLiteral("Folder.qvbundle"))});
    ASSERT_TRUE(installer.isAlreadyInstallingAction());
    installer.addActionBundlesOrScripts({source(QStringLiteral("Third.quorvane"))});
    installer.addActionBundlesOrScripts(
        {source(QStringLiteral("Fourth.quorvane")), source(QStringLiteral("Fifth.quorvane"))});
    // One summary for each of the three batches: Folder, Third, and then Fourth with Fifth.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return titlesFrom(before).size() == 3; }));
    EXPECT_EQ(titlesFrom(before),
              (QStringList{QStringLiteral("Quorvane Action Installed"), QStringLiteral("Quorvane Action Installed"),
                           QStringLiteral("New Actions Installed")}));
    EXPECT_TRUE(TestEnvironment::alerts()[before + 1].text.startsWith(QStringLiteral("Third")));
    // The count starts afresh with each batch. Were it carried on, this text would speak of 4
    // actions and not 2.
    EXPECT_TRUE(TestEnvironment::alerts()[before + 2].text.startsWith(QStringLiteral("2 new actions")));

    // An archive that can't be unpacked ends its batch early; the batch waiting behind it still follows.
    QFile::remove(installed(QStringLiteral("Other.quorvane")));
    before = TestEnvironment::alerts().size();
    installer.addActionBundlesOrScripts({broken, source(QStringLiteral("Fifth.quorvane"))});
    installer.addActionBundlesOrScripts({source(QStringLiteral("Other.quorvane"))});
    // Two alerts: the failure of Broken and the summary for Other. Fifth was dropped along with
    // its batch and gets no summary; its file can't show that, since it is already installed from
    // the round before.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return titlesFrom(before).size() == 2; }));
    EXPECT_EQ(titlesFrom(before), (QStringList{QStringLiteral("Broken could not be installed"),
                                               QStringLiteral("Quorvane Action Installed")}));
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("Other.quorvane"))));
    EXPECT_FALSE(installer.isAlreadyInstallingAction());
    EXPECT_TRUE(installer.waitingBatches().isEmpty());
}

// Installing over an existing item of the same name replaces it without asking.
TEST_F(InstallerTest, ReplacesAnInstalledActionOfTheSameFileName)
{
    writeFile(installed(QStringLiteral("Script.quorvane")), script(QStringLiteral("Old Script")));
    writeFile(installed(QStringLiteral("Bundle.qvbundle/action.rb")), script(QStringLiteral("Old Bundle")));
    writeFile(installed(QStringLiteral("Bundle.qvbundle/stale.txt")), "left from the old version");
    writeFile(source(QStringLiteral("Script.quorvane")), script(QStringLiteral("New Script")));
    writeFile(source(QStringLiteral("Bundle.qvbundle/action.rb")), script(QStringLiteral("New Bundle")));

    installer.addActionBundlesOrScripts(
        {source(QStringLiteral("Script.quorvane")), source(QStringLiteral("Bundle.qvbundle"))});
    ASSERT_TRUE(waitForInstall());

    EXPECT_EQ(readFile(installed(QStringLiteral("Script.quorvane"))), script(QStringLiteral("New Script")));
    // A bundle is replaced as a whole and not merged, so stale.txt from the old version must be
    // gone.
    EXPECT_EQ(entriesOf(installed(QStringLiteral("Bundle.qvbundle"))), QStringList{QStringLiteral("action.rb")});
    EXPECT_EQ(readFile(installed(QStringLiteral("Bundle.qvbundle/action.rb"))), script(QStringLiteral("New Bundle")));
    EXPECT_EQ(installer.numActionFilesAdded(), 2u);
}

// The actions folder holds links to a script and a bundle kept elsewhere. Writing or deleting
// through them would change the user's originals, so the link itself has to be replaced.
TEST_F(InstallerTest, ReplacingALinkRemovesTheLinkNotItsTarget)
{
    const QString kept = home + QStringLiteral("/kept");
    writeFile(kept + QStringLiteral("/Linked.quorvane"), script(QStringLiteral("Kept Script")), 0600);
    writeFile(kept + QStringLiteral("/Linked Bundle.qvbundle/action.rb"), script(QStringLiteral("Kept Bundle")));
    ASSERT_TRUE(QFile::link(kept + QStringLiteral("/Linked.quorvane"), installed(QStringLiteral("Linked.quorvane"))));
    ASSERT_TRUE(QFile::link(kept + QStringLiteral("/Linked Bundle.qvbundle"),
                            installed(QStringLiteral("Linked Bundle.qvbundle"))));
    // Lists names only; the content and mode of the kept files are checked separately at the end.
    const QStringList keptBefore = tree(kept);

    writeFile(source(QStringLiteral("Linked.quorvane")), script(QStringLiteral("New Script")));
    // The script meets its link through its file name. The bundle meets the other through its
    // Name, "Linked Bundle", since neither the archive's name nor that of the folder inside
    // counts.
    installer.addActionBundlesOrScripts({source(QStringLiteral("Linked.quorvane")),
                                         makeArchive(QStringLiteral("Download.qvbundle"),
                                                     bundleEntries("X.qvbundle", QStringLiteral("Linked Bundle")))});
    ASSERT_TRUE(waitForInstall());

    EXPECT_EQ(installer.numActionFilesAdded(), 2u);
    EXPECT_FALSE(isLink(installed(QStringLiteral("Linked.quorvane"))));
    EXPECT_EQ(readFile(installed(QStringLiteral("Linked.quorvane"))), script(QStringLiteral("New Script")));
    EXPECT_FALSE(isLink(installed(QStringLiteral("Linked Bundle.qvbundle"))));
    EXPECT_EQ(readFile(installed(QStringLiteral("Linked Bundle.qvbundle/action.rb"))),
              script(QStringLiteral("Linked Bundle")));

    EXPECT_EQ(tree(kept), keptBefore);
    EXPECT_EQ(readFile(kept + QStringLiteral("/Linked.quorvane")), script(QStringLiteral("Kept Script")));
    // Installed scripts get 0755, and setting a mode follows links. Had that happened before the
    // link was replaced, the kept file would no longer be 0600.
    EXPECT_EQ(modeOf(kept + QStringLiteral("/Linked.quorvane")), mode_t(0600));
    EXPECT_EQ(readFile(kept + QStringLiteral("/Linked Bundle.qvbundle/action.rb")),
              script(QStringLiteral("Kept Bundle")));
}

// Source and destination are the same file here. Removing the destination before copying would
// destroy the only copy, so the installer has to notice this and leave the file in place.
TEST_F(InstallerTest, InstallingTheInstalledItemItselfKeepsIt)
{
    // The same file reached by its own path and through a linked folder.
    const QString alias = home + QStringLiteral("/alias");
    ASSERT_TRUE(QFile::link(userActions, alias));
    // The second path is spelled differently but leads to the same file, so comparing the two
    // paths as text would not be enough.
    const struct {
        const char* label;
        QString path;
    } cases[] = {
        {"its own path", installed(QStringLiteral("Itself.quorvane"))},
        {"a path through a linked folder", alias + QStringLiteral("/Itself.quorvane")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Set back to 0644 for each case, so that 0755 afterwards shows that the rest of the
        // install, the mode and the notifications, still took place.
        writeFile(installed(QStringLiteral("Itself.quorvane")), script(QStringLiteral("Itself")), 0644);
        notifications.clear();
        installer.addActionBundleOrScriptWithPath(c.path, true);

        EXPECT_EQ(readFile(installed(QStringLiteral("Itself.quorvane"))), script(QStringLiteral("Itself")));
        EXPECT_EQ(modeOf(installed(QStringLiteral("Itself.quorvane"))), mode_t(0755));
        EXPECT_EQ(notifications, (QStringList{QVReloadUserActionsTable, QVActionSingleInstallCompleted}));
    }
}

// The program claims to be version 3.8. Only a higher minimum is refused, and the refusal doesn't
// keep the next script in the batch from being installed.
TEST_F(InstallerTest, ActionsNeedingANewerProgramAreRefused)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("3.8"));
    struct Case {
        QString minimum;
        int answer;
        bool refused;
        QStringList panes;
    };
    // 4.0 and 3.8.1 are above 3.8 and refused, an equal 3.8 passes, and so does 3.7.9 despite its
    // additional part. Only the first button, "Updates Tab", opens a preferences pane; "Cancel"
    // opens none.
    const std::vector<Case> cases = {
        {QStringLiteral("4.0"), Alert::FirstButton, true, {QStringLiteral("Updates")}},
        {QStringLiteral("3.8.1"), Alert::SecondButton, true, {}},
        {QStringLiteral("3.8"), Alert::FirstButton, false, {}},
        {QStringLiteral("3.7.9"), Alert::FirstButton, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum.toStdString());
        QDir(userActions).removeRecursively();
        QDir().mkpath(userActions);
        panes.clear();
        // The additional field ends in its own line break, which keeps the blank line after the
        // header that script() supplies.
        writeFile(source(QStringLiteral("Newer.quorvane")),
                  script(QStringLiteral("Newer"), QStringLiteral("# MinQuorvaneVersion: %1\n").arg(c.minimum)));
        writeFile(source(QStringLiteral("Plain.quorvane")), script(QStringLiteral("Plain")));
        const std::size_t alertsBefore = TestEnvironment::alerts().size();
        TestEnvironment::scriptAlertAnswers({c.answer});

        installer.addActionBundlesOrScripts(
            {source(QStringLiteral("Newer.quorvane")), source(QStringLiteral("Plain.quorvane"))});

        EXPECT_EQ(QFileInfo::exists(installed(QStringLiteral("Newer.quorvane"))), !c.refused);
        EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("Plain.quorvane")))) << "the batch goes on";
        EXPECT_EQ(panes, c.panes);
        if (!c.refused)
            continue;
        ASSERT_GT(TestEnvironment::alerts().size(), alertsBefore);
        // The refusal is the first alert of the case, because Newer comes first in the batch. The
        // summary for Plain follows it, so the last alert would be the wrong one to look at.
        const TestEnvironment::ShownAlert& alert = TestEnvironment::alerts()[alertsBefore];
        EXPECT_EQ(alert.style, Alert::Style::Critical);
        EXPECT_EQ(alert.title, QStringLiteral("Newer action requires a newer version of Quorvane"));
        EXPECT_EQ(alert.text, QStringLiteral("This action requires a minimum of Quorvane version %1. You currently "
                                             "have version 3.8.\n\nYou can update to the latest version from the "
                                             "Updates tab in the Preferences.")
                                  .arg(c.minimum));
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Updates Tab"), QStringLiteral("Cancel")}));
    }
}

// The installed script's mode is a fixed value and not derived from the source: 0600 is widened
// and 0777 is narrowed, both to 0755.
TEST_F(InstallerTest, InstalledScriptsGetMode0755)
{
    // For a plain script the three paths are the same. For a bundle, the file written and checked
    // is the one inside, while the folder is what gets installed.
    struct Case {
        const char* label;
        QString sourceFile; // written with the mode below
        mode_t mode;
        QString path;   // what is installed
        QString script; // the installed script
    };
    const std::vector<Case> cases = {
        {"a script only its owner may read", QStringLiteral("Private.quorvane"), 0600,
         QStringLiteral("Private.quorvane"), QStringLiteral("Private.quorvane")},
        {"a script anybody may change", QStringLiteral("Open.quorvane"), 0777, QStringLiteral("Open.quorvane"),
         QStringLiteral("Open.quorvane")},
        {"a Ruby bundle", QStringLiteral("Ruby.qvbundle/action.rb"), 0644, QStringLiteral("Ruby.qvbundle"),
         QStringLiteral("Ruby.qvbundle/action.rb")},
        {"a Python bundle", QStringLiteral("Python.qvbundle/action.py"), 0664, QStringLiteral("Python.qvbundle"),
         QStringLiteral("Python.qvbundle/action.py")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(source(c.sourceFile), script(QFileInfo(c.path).completeBaseName()), c.mode);
        installer.addActionBundleOrScriptWithPath(source(c.path), true);
        ASSERT_TRUE(waitForInstall());
        EXPECT_EQ(modeOf(installed(c.script)), mode_t(0755));
    }

    // A bundle's script that is a link: the mode of what it points to stays as it was.
    const QString elsewhere = home + QStringLiteral("/elsewhere.rb");
    writeFile(elsewhere, script(QStringLiteral("Linked Script")), 0600);
    QDir().mkpath(source(QStringLiteral("Linked.qvbundle")));
    // The link is absolute, so the installed copy of it points to the same file outside the bundle
    // as the source does.
    ASSERT_TRUE(QFile::link(elsewhere, source(QStringLiteral("Linked.qvbundle/action.rb"))));
    installer.addActionBundleOrScriptWithPath(source(QStringLiteral("Linked.qvbundle")), true);
    ASSERT_TRUE(waitForInstall());
    // The link is copied as a link and its target is left alone. Since the mode can't be set
    // without changing that file, the installer only logs an error and the bundle stays installed.
    EXPECT_TRUE(isLink(installed(QStringLiteral("Linked.qvbundle/action.rb"))));
    EXPECT_EQ(modeOf(elsewhere), mode_t(0600));
    EXPECT_TRUE(logHas(QStringLiteral("Error setting file permissions on script %1: ")
                           .arg(installed(QStringLiteral("Linked.qvbundle/action.rb")))));
}

// Feeds whole files to rewriteMetaData and compares the result. Lines are counted from 0. The old
// header ends at the first blank line numbered 6 or higher that has a comment line somewhere
// before it; that blank line and what follows are kept after the new header.
TEST_F(InstallerTest, MetadataRewriteLineRules)
{
    const QString header = QStringLiteral("# Quorvane Action Info\n# Name: New\n");
    // The common header without its final line break, which is the result when no closing blank
    // line is found: the rest of the file is gone and the last character of the header is dropped.
    const QString headerEnd = QStringLiteral("# Quorvane Action Info\n# Name: New");
    const QString oldHeader =
        QStringLiteral("# Quorvane Action Info\n# Name: Old\n# Description: D\n# Creator: C\n# URL: U\n");
    // Lines 0 to 36 with comments, blank lines at the numbers the rewrite may drop, and no final line break.
    QString numbered = oldHeader + QStringLiteral("# Handles: Files\n" // 5
                                                  "\n"                 // 6
                                                  "# comment\n"        // 7
                                                  "\t# indented comment\n"
                                                  "#nospace\n"
                                                  "c10\nc11\nc12\nc13\nc14\nc15\n"
                                                  "\n" // 16
                                                  "c17\n"
                                                  "\n" // 18
                                                  "c19\nc20\nc21\n"
                                                  "\n" // 22
                                                  "\n" // 23
                                                  "c24\nc25\nc26\nc27\nc28\nc29\nc30\nc31\nc32\n"
                                                  "\n" // 33
                                                  "c34\n"
                                                  "\n" // 35
                                                  "end");
    const QString body = QStringLiteral("#nospace\nc10\nc11\nc12\nc13\nc14\nc15\nc17\nc19\nc20\nc21\n\n"
                                        "c24\nc25\nc26\nc27\nc28\nc29\nc30\nc31\nc32\n");

    struct Case {
        const char* label;
        QString text;
        bool disableComments;
        QString fileName;
        QString expected;
        QString header = QString(); // the common header when null
    };
    const std::vector<Case> cases = {
        {"the header up to the first blank line at 6 or later is replaced",
         QStringLiteral("#!/usr/bin/env ruby\n") + oldHeader + QStringLiteral("\nputs 1\n"), false,
         QStringLiteral("a.rb"), header + QStringLiteral("\nputs 1\n")},
        {"a blank line at 5 does not end the header", oldHeader + QStringLiteral("\n# Handles: Files\n\nputs 1"), false,
         QStringLiteral("a.rb"), header + QStringLiteral("\nputs 1")},
        {"a line of blanks and tabs is blank", oldHeader + QStringLiteral("# Handles: Files\n \t \nputs 1"), false,
         QStringLiteral("a.rb"), header + QStringLiteral(" \t \nputs 1")},
        {"without such a blank line only the header is left", oldHeader + QStringLiteral("puts 1\nputs 2"), false,
         QStringLiteral("a.rb"), headerEnd},
        {"a blank line before any comment line does not end anything",
         QStringLiteral("a\nb\nc\nd\ne\nf\ng\n\nputs 1\n"), false, QStringLiteral("a.rb"), headerEnd},
        {"a carriage return is not blank",
         QStringLiteral("# Quorvane Action Info\r\n# Name: Old\r\n# A: B\r\n# C: D\r\n# E: F\r\n# G: H\r\n\r\nputs 1"),
         false, QStringLiteral("a.rb"), headerEnd},
        {"comments kept", numbered, false, QStringLiteral("a.rb"),
         header + numbered.sliced(numbered.indexOf(QStringLiteral("\n\n# comment")) + 1)},
        {"comments and some blank lines of a Ruby script dropped", numbered, true, QStringLiteral("a.rb"),
         header + QStringLiteral("\n") + body + QStringLiteral("c34\n\nend")},
        {"comments and some blank lines of a Python script dropped", numbered, true, QStringLiteral("a.py"),
         header + QStringLiteral("\n") + body + QStringLiteral("\nc34\nend")},
        {"a final line break is kept", oldHeader + QStringLiteral("# Handles: Files\n\nputs 1\n"), true,
         QStringLiteral("a.rb"), header + QStringLiteral("\nputs 1\n")},
        {"unless the empty last piece is a dropped number",
         oldHeader + QStringLiteral("# Handles: Files\n\nc7\nc8\nc9\nc10\nc11\nc12\nc13\nc14\nc15\n"), true,
         QStringLiteral("a.rb"), header + QStringLiteral("\nc7\nc8\nc9\nc10\nc11\nc12\nc13\nc14\nc15")},
        {"the dropped last character is a whole character", QStringLiteral("# Quorvane Action Info\n# Name: Old\n"),
         false, QStringLiteral("a.rb"), QStringLiteral("# Name: "), QStringLiteral("# Name: \U0001F600")},
    };
    const QString folder = home + QStringLiteral("/rewrite");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The extension chooses between the Ruby and the Python set of dropped blank lines, so the
        // name matters even though nothing is run.
        const QString path = folder + QLatin1Char('/') + c.fileName;
        writeFile(path, c.text.toUtf8(), 0755);
        installer.setDisableComments(c.disableComments);
        // A null header stands for the common one. Only the last case brings its own, to end the
        // header in a character outside the basic plane.
        installer.rewriteMetaData(c.header.isNull() ? header : c.header, path);
        EXPECT_EQ(QString::fromUtf8(readFile(path)), c.expected);
        EXPECT_EQ(modeOf(path), mode_t(0755)) << "the atomic write keeps the mode";
    }

    // A file that is not UTF-8, or missing, is left as it is.
    const QString latin1 = folder + QStringLiteral("/latin1.rb");
    // The byte E9 is an accented letter in Latin-1, but in UTF-8 it would have to be followed by
    // further bytes, so the text can't be decoded. Writing it back after a lossy conversion would
    // damage the file.
    writeFile(latin1, "# Quorvane Action Info\n# Name: Caf\xe9\n");
    installer.rewriteMetaData(header, latin1);
    EXPECT_EQ(readFile(latin1), QByteArray("# Quorvane Action Info\n# Name: Caf\xe9\n"));
    // The log keeps each report on one line.
    EXPECT_TRUE(logHas(QStringLiteral("Error reading file at %1 in ActionFilesController::rewriteMetaData "
                                      "The file is not valid UTF-8 text.")
                           .arg(latin1)));
    // Rewriting must not create a file where there was none.
    installer.rewriteMetaData(header, folder + QStringLiteral("/missing.rb"));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/missing.rb")));
}

TEST_F(InstallerTest, RewriteAndNewNameApplyToTheInstalledCopy)
{
    writeFile(source(QStringLiteral("Template.qvbundle/action.py")),
              QStringLiteral("# Quorvane Action Info\n# Name: Template\n# Description: T\n# Handles: Files\n"
                             "# Creator: C\n# URL: U\n\nprint('run')\n")
                  .toUtf8(),
              0644);
    const QString header = QStringLiteral("# Quorvane Action Info\n# Name: My Copy\n# Description: Mine\n"
                                          "# Handles: Files\n# Creator: Me\n# URL: U\n");
    installer.addActionBundleOrScriptWithPath(source(QStringLiteral("Template.qvbundle")), true, header,
                                              QStringLiteral("My Copy"));
    ASSERT_TRUE(waitForInstall());

    // From here on the name hides the script() helper within this test.
    const QString script = installed(QStringLiteral("My Copy.qvbundle/action.py"));
    EXPECT_EQ(QString::fromUtf8(readFile(script)), header + QStringLiteral("\nprint('run')\n"));
    // The source had 0644, so the mode was set for the installed copy and survived the rewriting.
    EXPECT_EQ(modeOf(script), mode_t(0755));
    EXPECT_EQ(installer.rewrittenName(), QStringLiteral("My Copy"));
    EXPECT_EQ(notifications, (QStringList{QVReloadUserActionsTable, QVActionSingleInstallCompleted}));
    EXPECT_EQ(readFile(source(QStringLiteral("Template.qvbundle/action.py"))).left(30),
              QByteArray("# Quorvane Action Info\n# Name:"))
        << "the source stays as it was";
}

// Checks the name conversion by itself first, and then that an install through either route, Name
// or new name, stays inside the actions folder.
TEST_F(InstallerTest, NamesBecomeOneSafePathComponent)
{
    // Slashes, backslashes and control characters become "-", and leading dots are removed:
    // "../../Escape" turns into "..-..-Escape" and then "-..-Escape". A name made only of dots has
    // nothing left and gives an empty string. The view with the explicit length 8 keeps the NUL in
    // the middle of its text.
    const struct {
        QString name;
        QString fileName;
    } names[] = {
        {QStringLiteral("Resize Images"), QStringLiteral("Resize Images")},
        {QStringLiteral("a/b"), QStringLiteral("a-b")},
        {QStringLiteral("a\\b"), QStringLiteral("a-b")},
        {QStringLiteral("tab\there"), QStringLiteral("tab-here")},
        {QStringView(u"nul\0here", 8).toString(), QStringLiteral("nul-here")},
        {QStringLiteral("../../Escape"), QStringLiteral("-..-Escape")},
        {QStringLiteral(".hidden"), QStringLiteral("hidden")},
        {QStringLiteral("."), QString()},
        {QStringLiteral(".."), QString()},
        {QString(), QString()},
    };
    for (const auto& n : names)
        EXPECT_EQ(ActionFilesController::safeFileName(n.name), n.fileName) << n.name.toStdString();

    // Installed: a zipped bundle under a Name with parent parts, and a script under such a new name.
    const QStringList homeBefore = tree(home);
    installer.addActionBundleOrScriptWithPath(
        makeArchive(QStringLiteral("Escape.qvbundle"), bundleEntries("Escape.qvbundle", "../../Escape")), true);
    ASSERT_TRUE(waitForInstall());
    writeFile(source(QStringLiteral("Script.quorvane")), script(QStringLiteral("Script")));
    // The null header means that only the name changes. "../Outside" becomes "..-Outside" and then
    // "-Outside", with the script's extension added.
    installer.addActionBundleOrScriptWithPath(source(QStringLiteral("Script.quorvane")), true, QString(),
                                              QStringLiteral("../Outside"));
    EXPECT_EQ(entriesOf(userActions),
              (QStringList{QStringLiteral("-..-Escape.qvbundle"), QStringLiteral("-Outside.quorvane")}));
    // Taking each earlier entry out once leaves just what the two installs and the test itself
    // have added. Those entries must lie in the actions folder or in the sources folder.
    QStringList grown = tree(home);
    for (const QString& entry : homeBefore)
        grown.removeOne(entry);
    for (const QString& entry : std::as_const(grown)) {
        EXPECT_TRUE(entry.startsWith(QDir(home).relativeFilePath(userActions)) ||
                    entry.startsWith(QStringLiteral("sources/")))
            << entry.toStdString();
    }

    // A Name with nothing left of it is refused.
    const std::size_t alertsBefore = TestEnvironment::alerts().size();
    installer.addActionBundleOrScriptWithPath(
        makeArchive(QStringLiteral("Dots.qvbundle"), bundleEntries("Dots.qvbundle", "...")), true);
    ASSERT_TRUE(waitForInstall());
    ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
    // By this time the archive has been unpacked and its script read, so the title shows the Name,
    // "...", and not the archive's name, Dots.
    EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("... could not be installed"));
    EXPECT_EQ(TestEnvironment::alerts().back().text, QStringLiteral("The action's name can't be used as a file name."));
    // The two actions installed before are still there and nothing has joined them.
    EXPECT_EQ(entriesOf(userActions).size(), 2);
    EXPECT_TRUE(entriesOf(temporary).isEmpty());
}

} // namespace
