// The online catalogue against a real local HTTP server: the update check reading the manifest, the
// downloader fetching archives into files and handing them to the real installer.
#include "ActionDownloader.h"
#include "ActionFileParser.h"
#include "ActionFilesController.h"
#include "ActionLibraryHooks.h"
#include "ActionUpdatesController.h"
#include "Catalogue.h"
#include "DirectoryLocations.h"
#include "DownloadProgressWindowController.h"
#include "HttpServer.h"
#include "TestArchive.h"
#include "TestEnvironment.h"

#include "BundleLocator.h"
#include "FileDownload.h"
#include "HttpAccess.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/mount.h>

// GoogleTest finds this overload by looking in the namespace of the argument's type. It therefore
// stands outside the unnamed namespace below, where that search would not reach it, and failed
// comparisons of strings print as quoted text.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Builds a one-line Ruby action with its header. A null version or unique ID leaves its line out
// altogether, whereas an empty but non-null string would still write the line with nothing after
// the colon. The manifest test passes a null ID to get an action without one.
QByteArray script(const QString& name, const QString& version, const QString& uniqueID)
{
    QString header = QStringLiteral("#!/usr/bin/env ruby\n# Quorvane Action Info\n# Name: %1\n# Description: Test\n"
                                    "# Handles: Files\n# Creator: Tester\n# URL: https://example.invalid\n")
                         .arg(name);
    if (!version.isNull())
        header += QStringLiteral("# Version: %1\n").arg(version);
    if (!uniqueID.isNull())
        header += QStringLiteral("# UniqueID: %1\n").arg(uniqueID);
    // The header text already ends in a newline, so the one before "puts" makes an empty line that
    // separates the header from the script body.
    return (header + QStringLiteral("\nputs 'run'\n")).toUtf8();
}

// `bytes` compressed with gzip.
QByteArray gzipped(const QByteArray& bytes)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    gzip.write(bytes);
    // gzip reads until its input ends. Without closing the channel it would go on waiting, and the
    // next line would sit out its full minute.
    gzip.closeWriteChannel();
    gzip.waitForFinished(60000);
    return gzip.readAllStandardOutput();
}

// `size` zero bytes compressed with gzip: a small answer that unpacks far.
QByteArray gzippedZeros(qint64 size)
{
    QProcess gzip;
    // The zeros go from head to gzip inside the shell's pipeline, so this process holds just the
    // small compressed result, even for the 256 MB cases.
    gzip.start(QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"), QStringLiteral("head -c %1 /dev/zero | gzip -c").arg(size)});
    gzip.waitForFinished(60000);
    return gzip.readAllStandardOutput();
}

using TestEnvironment::readFile;
using TestEnvironment::writeFile;

// Every entry below `root`, links not followed.
QStringList tree(const QString& root)
{
    QStringList entries;
    // Hidden and system entries are included so that a leftover of any kind shows up when a test
    // compares the result with an empty list.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order, so the paths are sorted to make the list comparable. A
    // missing or empty root gives an empty list.
    entries.sort();
    return entries;
}

// The real progress window, with every bar value it was given.
class RecordingProgressWindow : public DownloadProgressWindowController {
public:
    // The list is borrowed, not owned: it has to outlive the window. The fixture hands over its
    // own barValues and takes the factory away again in TearDown().
    explicit RecordingProgressWindow(QList<QPair<QString, double>>* values) : m_values(values) {}
    void setValue(double value) override
    {
        DownloadProgressWindowController::setValue(value);
        // The label is stored next to the value because one test run can move bars for several
        // stages; the batch test uses it to tell download values from those of the install stage.
        m_values->append({labelText(), value});
    }

private:
    QList<QPair<QString, double>>* m_values;
};

// Wires the real installer, downloader and update check to a local server and a temporary home.
// Actions are put on disk or served as archives, a request is started, and the test then spins the
// event loop until the objects are idle before it looks at the alerts, the files and the requests
// received.
class CatalogueTest : public testing::Test {
protected:
    // The order matters in two places: the resources folder is set before actions are parsed, and
    // the server is started before its base URL goes into the settings, from which the catalogue
    // addresses are built.
    void SetUp() override
    {
        home = TestEnvironment::home();
        // Keeps every log line in the fixture, where logHas() searches it.
        Log::setSink([this](const QString& line) { logged << line; });
        BundleLocator::setResourcesPath(home + QStringLiteral("/resources"));
        QDir().mkpath(home + QStringLiteral("/resources/Actions"));
        userActions = DirectoryLocations::userActionsDirectory();
        ASSERT_TRUE(server.start());
        // The trailing slash is required: the catalogue refuses a base address that does not end
        // in a folder. Plain http is accepted here because the server is on this machine.
        UserDefaults::standard().setObject(server.baseUrl() + QStringLiteral("/catalogue/"), Catalogue::BaseAddressKey);
        UserDefaults::standard().setObject(QStringLiteral("help@example.invalid"), Catalogue::SupportEmailAddressKey);
        DownloadProgressWindow::setFactory([this] { return std::make_unique<RecordingProgressWindow>(&barValues); });
        ActionUpdatesController::Hooks hooks;
        // Takes the place of opening a real configuration window: the arguments are written down,
        // so a test can check what would have been opened and how often.
        hooks.showConfigWindow = [this](qint64 type, const GridActionPtr& gridAction, const ActionFilePtr& action) {
            reopened.append({type, gridAction, action});
        };
        updates.setHooks(hooks);
        // The parser is shared by the whole process, so its cache could still hold actions that an
        // earlier test had in another home folder.
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // Undoes the settings that outlive the fixture. The window factory captures this object and
    // would otherwise point to a destroyed one, and the parser's cache would still describe this
    // test's actions.
    void TearDown() override
    {
        DownloadProgressWindow::setFactory({});
        BundleLocator::setResourcesPath(QString());
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // As the catalogue installs them: a bundle folder named after the action.
    void installUserAction(const QString& name, const QString& version, const QString& uniqueID)
    {
        // The file is written behind the parser's back, so the cache has to be dropped afterwards;
        // otherwise a lookup could answer from the state before the installation.
        writeFile(userActions + QLatin1Char('/') + name + QStringLiteral(".qvbundle/action.rb"),
                  script(name, version, uniqueID));
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // Unlike a user action, an internal one is written as a single script file into the resources
    // folder, not as a bundle folder. The same name may exist in both places, which the manifest
    // test makes use of.
    void installInternalAction(const QString& name, const QString& version, const QString& uniqueID)
    {
        writeFile(home + QStringLiteral("/resources/Actions/") + name + QStringLiteral(".quorvane"),
                  script(name, version, uniqueID));
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // A zipped bundle of the action served at its catalogue address; answers its MD5 digest.
    QString serveBundle(const QString& name, const QString& version, const QString& uniqueID,
                        std::vector<TestArchive::Entry> extra = {}, int status = 200)
    {
        // The archive holds the folder itself and the script in it, the same layout that
        // installUserAction() writes to disk, so a served version can replace an installed one of
        // the same name.
        const QByteArray folder = name.toUtf8() + ".qvbundle";
        std::vector<TestArchive::Entry> entries = {
            TestArchive::folder(folder), TestArchive::file(folder + "/action.rb", script(name, version, uniqueID))};
        // Extra entries come after the regular ones. An archive with hostile paths thus still
        // contains a complete, valid action, and a refusal must be due to the extras.
        entries.insert(entries.end(), extra.begin(), extra.end());
        // The counter gives each archive a file name of its own, so serving the same action twice
        // does not write over the earlier archive.
        const QString archive = home + QStringLiteral("/served-") + QString::number(++served) + QStringLiteral(".zip");
        // An EXPECT is used because the ASSERT macros return without a value and do not compile in
        // a function that answers a string.
        EXPECT_TRUE(TestArchive::write(archive, entries));
        HttpServer::Response response;
        response.status = status;
        response.contentType = "application/zip";
        response.body = readFile(archive);
        server.route(bundlePath(name), response);
        // Kept so that a test can serve the very same bytes at a second address, as the redirect
        // test does.
        lastBundle = response.body;
        // The digest is of the archive's bytes as served and is in lower-case hex. It is answered
        // whatever the status is, so a route that fails with 503 has one too.
        return QString::fromLatin1(QCryptographicHash::hash(response.body, QCryptographicHash::Md5).toHex());
    }

    // The name is percent-encoded because the route must match the path as it is sent: "Resize
    // Images" gives "/catalogue/Resize%20Images.qvbundle". The query that real requests carry is
    // not part of the route.
    QByteArray bundlePath(const QString& name) const
    {
        return "/catalogue/" + QUrl::toPercentEncoding(name) + ".qvbundle";
    }

    // Each manifest line has five fields separated by tabs: name, version, unique ID, MD5 digest
    // and description. Lines with fewer are skipped by the check, and further fields do no harm.
    void serveManifest(const QString& text)
    {
        server.route("/catalogue/versions.txt", {200, "text/plain", text.toUtf8(), {}});
    }

    // An installation passes through three stages: the download, a wait while the installer is
    // busy, and the installing itself. Leaving one out would let a wait end between two stages,
    // before the files and alerts are in place.
    bool idle()
    {
        return !downloader.downloadOperation() && !installer.isAlreadyInstallingAction() &&
               !downloader.hasWaitingInstall();
    }
    bool waitForDownloads()
    {
        return TestEnvironment::waitUntil([this] { return idle(); }, 15000);
    }
    // The check comes first and may start downloads when its question is accepted, so both have to
    // be over. Waiting for the check alone could end while an update is still being fetched.
    bool waitForCheck()
    {
        return TestEnvironment::waitUntil([this] { return !updates.updateCheckInProgress() && idle(); }, 15000);
    }

    QStringList alertTitles() const
    {
        QStringList titles;
        for (const TestEnvironment::ShownAlert& alert : TestEnvironment::alerts())
            titles << alert.title;
        return titles;
    }

    // The titles of alerts other than the parser's warning about duplicate names.
    QStringList checkAlerts() const
    {
        // The parser's warning depends on which actions are on disk and when they are read again,
        // not on the update check, so it is left out when the alerts of a check are counted.
        QStringList titles = alertTitles();
        titles.removeIf([](const QString& title) { return title.startsWith(QLatin1String("Duplicate")); });
        return titles;
    }

    // Answers the paths without their query. The query is a number that changes between requests,
    // so a whole path could not be compared with a fixed text.
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const HttpServer::Request& request : server.requests()) {
            QByteArray path = request.path;
            // Cuts at the first question mark; a path without one is cut at its full length and so
            // stays as it is.
            path.truncate(path.indexOf('?') >= 0 ? path.indexOf('?') : path.size());
            paths << QString::fromLatin1(path);
        }
        return paths;
    }

    // The entries below the temporary folder that downloads write into.
    static QStringList temporaryEntries() { return tree(QDir::tempPath()); }

    bool logHas(const QString& text) const
    {
        return std::any_of(logged.begin(), logged.end(), [&](const QString& l) { return l.contains(text); });
    }

    // Drops the cache before looking the action up, so the answer reflects what is on disk now. An
    // action that is not found gives a null string, which matches no expected version.
    QString installedVersion(const QString& name)
    {
        ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
        parser.invalidateActionsCache();
        const ActionFilePtr action = parser.getActionWithType(name);
        return action ? action->version() : QString();
    }

    // One call of the showConfigWindow hook, with its arguments in the order they came.
    struct Reopened {
        qint64 type;
        GridActionPtr gridAction;
        ActionFilePtr action;
    };

    QString home;
    QString userActions;
    QStringList logged;
    // Declared before the installer and the downloader, so it is destroyed after them and is still
    // there while they shut down.
    HttpServer server;
    int served = 0;
    // The archive serveBundle() served last.
    QByteArray lastBundle;
    QList<QPair<QString, double>> barValues;
    QList<Reopened> reopened;
    // The order of these three members is needed: the downloader is built from the installer and
    // the update check from the downloader. They are destroyed in reverse, so none outlives the
    // object it works with.
    ActionFilesController installer;
    ActionDownloader downloader{installer};
    ActionUpdatesController updates{downloader};
};

} // namespace

// The table fixes which action links are accepted. The answer stays percent-encoded, the scheme's
// case does not matter and one trailing slash is dropped. A null result means refused: for
// example, a name of 100 characters passes and one of 101 does not.
TEST(Catalogue, NamesOfTheSchemeAreCheckedBeforeAnythingIsAsked)
{
    const QString long100(100, QLatin1Char('a'));
    // Separators are refused in encoded form too, in either case of the hex digits, since decoding
    // "a%2Fb" later would turn a name into a path. A leading dot or space, two dots in a row,
    // control characters, a query, a fragment and bytes that are not UTF-8 are refused as well.
    const struct {
        QString url;
        std::optional<QString> escaped;
    } cases[] = {
        {"quorvane://Resize%20Images", "Resize%20Images"},
        {"QuorVane://Resize%20Images", "Resize%20Images"},
        {"quorvane://Resize%20Images/", "Resize%20Images"},
        {"quorvane://Caf%C3%A9%20(2)%20-%20A+B_c,d&e'f.g", "Caf%C3%A9%20(2)%20-%20A+B_c,d&e'f.g"},
        {"quorvane://" + long100, long100},
        {"quorvane://" + long100 + "a", std::nullopt},
        {"quorvane://..", std::nullopt},
        {"quorvane://a..b", std::nullopt},
        {"quorvane://.hidden", std::nullopt},
        {"quorvane://%20Lead", std::nullopt},
        {"quorvane://a%2Fb", std::nullopt},
        {"quorvane://a%2fb", std::nullopt},
        {"quorvane://a%5Cb", std::nullopt},
        {"quorvane://a%00b", std::nullopt},
        {"quorvane://a%0Ab", std::nullopt},
        {"quorvane://Name?q", std::nullopt},
        {"quorvane://Name#x", std::nullopt},
        {"quorvane://%FF", std::nullopt},
        {"quorvane://", std::nullopt},
        {"https://example.org/Name", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(Catalogue::escapedNameFromURL(c.url), c.escaped);
    }
}

// A usable base address is https, or plain http to this machine, and ends in a slash without a
// query. The second half checks the addresses built from it.
TEST(Catalogue, TheBaseAddressMustBeASecureFolder)
{
    const struct {
        QString setting;
        bool usable;
    } cases[] = {
        {"https://actions.example/catalogue/", true},
        {"http://127.0.0.1:8080/c/", true},
        {"http://localhost/c/", true},
        {"http://actions.example/catalogue/", false},
        {"https://actions.example/catalogue", false},
        {"https://actions.example/c/?x=1", false},
        {"ftp://actions.example/c/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        UserDefaults::standard().setObject(c.setting, Catalogue::BaseAddressKey);
        QString error;
        EXPECT_EQ(Catalogue::baseAddress(&error).isValid(), c.usable);
        // The error text has to be filled exactly when the address is refused, so a caller can
        // show it without a second check.
        EXPECT_EQ(error.isEmpty(), c.usable);
    }
    UserDefaults::standard().setObject(QStringLiteral("https://a.example/c/"), Catalogue::BaseAddressKey);
    const QUrl address = Catalogue::actionAddress(QStringLiteral("Resize Images"));
    EXPECT_EQ(Catalogue::withoutQuery(address), QStringLiteral("https://a.example/c/Resize%20Images.qvbundle"));
    // The query must be a plain number. toLongLong() gives 0 for anything else, so a missing query
    // or one with other text in it fails here too.
    EXPECT_TRUE(address.query().toLongLong() > 1700000000) << address.query().toStdString();
    EXPECT_EQ(Catalogue::withoutQuery(Catalogue::manifestAddress()),
              QStringLiteral("https://a.example/c/versions.txt"));
}

// Runs the whole check once for each row: installed actions on one side, a manifest on the other,
// and the single alert that must come of it. The question is always cancelled, so the rows test
// the comparison and the wording, not the installing.
TEST_F(CatalogueTest, TheManifestOffersNewerVersionsOfMatchingActions)
{
    // Versions are compared part by part as numbers, as far as both have parts. 1.10 beats 1.9
    // because 10 is more than 9, while 2.0 against 2.0.1 is equal in the two shared parts and so
    // offers nothing. Name and unique ID must both match, and an action without an ID gets no
    // offer.
    const struct {
        const char* what;
        QList<std::tuple<QString, QString, QString>> user;     // name, version, unique id
        QList<std::tuple<QString, QString, QString>> internal; // name, version, unique id
        QString manifest;
        bool singleFor; // a single-action check of the first user action
        QString title;
        QString text;
    } cases[] = {
        {"whole numbers: 10 is more than 9",
         {{"Resize", "1.9", "id-1"}},
         {},
         "Resize\t1.10\tid-1\tabc\tdesc\n",
         false,
         "1 Update Available",
         "The following action has an update available:\n\n- Resize (1.10)\n"},
        {"only the parts both have are compared",
         {{"Resize", "2.0.1", "id-1"}},
         {},
         "Resize\t2.0\tid-1\tabc\tdesc",
         false,
         "No Updates Available",
         "There are no action updates available at this time."},
        {"another unique id",
         {{"Resize", "1.0", "id-1"}},
         {},
         "Resize\t2.0\tid-2\tabc\tdesc",
         false,
         "No Updates Available",
         "There are no action updates available at this time."},
        {"no unique id",
         {{"Resize", "1.0", QString()}},
         {},
         "Resize\t2.0\t\tabc\tdesc",
         false,
         "No Updates Available",
         "There are no action updates available at this time."},
        {"short lines are skipped, blank ends trimmed",
         {{"Resize", "1.0", "id-1"}, {"Crop", "1.0", "id-2"}},
         {},
         "\n  Resize\t2.0\tid-1\tabc\nCrop\t1.5\tid-2\tdef\tdesc\textra\n\n",
         false,
         "1 Update Available",
         "The following action has an update available:\n\n- Crop (1.5)\n"},
        {"an internal and a user action of one name both count",
         {{"Resize", "1.0", "id-1"}},
         {{"Resize", "1.0", "id-1"}},
         "Resize\t1.1\tid-1\tabc\tdesc",
         false,
         "2 Updates Available",
         "The following actions have updates available:\n\n- Resize (1.1)\n- Resize (1.1)\n"},
        {"a single-action check sees only its action",
         {{"Resize", "1.0", "id-1"}, {"Crop", "1.0", "id-2"}},
         {},
         "Crop\t2.0\tid-2\tabc\td\nResize\t1.2\tid-1\tdef\td",
         true,
         "Action Update Available",
         "Resize version 1.2 is available.\nYou have version 1.0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one home folder, so the actions of the previous row are removed first;
        // they would otherwise be compared with this row's manifest as well.
        QDir(userActions).removeRecursively();
        QDir(home + QStringLiteral("/resources/Actions")).removeRecursively();
        QDir().mkpath(userActions);
        QDir().mkpath(home + QStringLiteral("/resources/Actions"));
        for (const auto& [name, version, id] : c.user)
            installUserAction(name, version, id);
        for (const auto& [name, version, id] : c.internal)
            installInternalAction(name, version, id);
        serveManifest(c.manifest);
        // Cancel: nothing is downloaded (the parser may first warn of one name twice).
        const QStringList before = checkAlerts();
        // Two answers are prepared because the warning about a duplicate name, when it appears,
        // uses up the first. The second then still cancels the update question.
        TestEnvironment::scriptAlertAnswers({Alert::SecondButton, Alert::SecondButton});
        if (c.singleFor) {
            const ActionFilePtr action =
                ActionFileParser::sharedActionFileParser().getActionWithType(std::get<0>(c.user.first()));
            ASSERT_TRUE(action);
            updates.checkForUpdatesForActionFile(action, nullptr, 1);
        } else {
            updates.checkForActionUpdates();
        }
        // The call returns before the manifest has arrived, so the running state and the progress
        // window can be checked here, before the event loop is spun.
        EXPECT_TRUE(updates.updateCheckInProgress());
        ASSERT_TRUE(updates.downloadProgress());
        EXPECT_EQ(updates.downloadProgress()->labelText(), QStringLiteral("Checking for action updates..."));
        ASSERT_TRUE(waitForCheck());
        // Exactly one alert may be added by the check. This also guarantees that the search below
        // finds one, so its result can be dereferenced.
        ASSERT_EQ(checkAlerts().size(), before.size() + 1) << alertTitles().join(QLatin1Char('|')).toStdString();
        // Searches from the newest alert backwards, since a duplicate warning may have been shown
        // after the alert that is wanted.
        const auto shown = std::find_if(TestEnvironment::alerts().rbegin(), TestEnvironment::alerts().rend(),
                                        [](const auto& a) { return !a.title.startsWith(QLatin1String("Duplicate")); });
        const TestEnvironment::ShownAlert& alert = *shown;
        EXPECT_EQ(alert.title, c.title);
        EXPECT_EQ(alert.text, c.text);
        // With nothing to offer there is just one button to dismiss the alert; an offer has one to
        // install and one to cancel.
        EXPECT_EQ(alert.buttons.size(), c.title == QLatin1String("No Updates Available") ? 1 : 2);
        // A cancelled offer must leave no window, no remembered action name and no running batch
        // behind, or the next check would start from a stale state.
        EXPECT_FALSE(updates.downloadProgress());
        EXPECT_TRUE(updates.actionNameToCheckForUpdates().isEmpty());
        EXPECT_FALSE(downloader.isUpdatingActions());
    }
    EXPECT_FALSE(requestedPaths().contains(QStringLiteral("/catalogue/Resize.qvbundle")));
}

// While a check for all actions is running, a request for one action is ignored. It must neither
// narrow the running check to that action nor start a second fetch of the manifest.
TEST_F(CatalogueTest, ASingleActionRequestDuringACheckChangesNothing)
{
    installUserAction(QStringLiteral("Resize"), QStringLiteral("1.0"), QStringLiteral("id-1"));
    installUserAction(QStringLiteral("Crop"), QStringLiteral("1.0"), QStringLiteral("id-2"));
    server.route("/catalogue/versions.txt", [](const HttpServer::Request&) {
        HttpServer::Response response;
        response.body = "Resize\t2.0\tid-1\tabc\td\nCrop\t2.0\tid-2\tdef\td";
        return response;
    });
    TestEnvironment::scriptAlertAnswers({Alert::SecondButton});
    updates.checkForActionUpdates();
    const ActionFilePtr crop = ActionFileParser::sharedActionFileParser().getActionWithType(QStringLiteral("Crop"));
    updates.checkForUpdatesForActionFile(crop, std::make_shared<GridAction>(), 2);
    // Had the second request been taken, the name would be "Crop" and the type 2. Both keep the
    // values they have for a check of all actions.
    EXPECT_TRUE(updates.actionNameToCheckForUpdates().isEmpty());
    EXPECT_EQ(updates.configType(), 0);
    ASSERT_TRUE(waitForCheck());
    // The alert counts both actions, which shows that the result was not filtered down to the one
    // asked for second.
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("2 Updates Available")});
    EXPECT_EQ(requestedPaths().count(QStringLiteral("/catalogue/versions.txt")), 1);
}

// Covers the ways a manifest fetch can fail. Each failure gives one critical alert and a log line;
// a cancellation by the user gives neither. In every case the check ends and its temporary file is
// removed.
TEST_F(CatalogueTest, AManifestThatCanNotBeHadEndsTheCheck)
{
    // With the fake clock the timeout passes when the test advances it, so the silent server costs
    // no real waiting time.
    Scheduler::shared().useFakeClock(true);
    // A null error marks the row where no alert is expected. The two oversized rows reach the 16
    // MB limit in different ways: one sends 64 MB as it is, the other sends a small compressed
    // body that unpacks to 64 MB.
    const struct {
        const char* what;
        HttpServer::Response response;
        bool cancel;
        bool timeout;
        QString error;
    } cases[] = {
        {"missing", {404, "text/plain", "gone", {}}, false, false, "The server answered 404"},
        {"a server error", {500, "text/plain", "broken", {}}, false, false, "The server answered 500"},
        {"a silent server", {200, "text/plain", "", {}, -1, true}, false, true, "The request timed out."},
        {"cancelled", {200, "text/plain", "", {}, -1, true}, true, false, QString()},
        // Read whole once downloaded: one that never ends is stopped first.
        {"endless",
         {200, "text/plain", QByteArray(64 * 1024, 'x'), {}, -1, false, 64 * 1024 * 1024, QByteArray()},
         false,
         false,
         "The download from " + server.baseUrl() + "/catalogue/versions.txt was stopped: it passed 16.0 MB"},
        // A small answer that unpacks past the limit is stopped at the limit too.
        {"compressed",
         {200, "text/plain", gzippedZeros(64 * 1024 * 1024), {{"Content-Encoding", "gzip"}}},
         false,
         false,
         "The download from " + server.baseUrl() + "/catalogue/versions.txt was stopped: it passed 16.0 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("/catalogue/versions.txt", c.response);
        const size_t before = TestEnvironment::alerts().size();
        // Cleared for each row, so the log check further down cannot be met by a line from an
        // earlier failure.
        logged.clear();
        updates.checkForActionUpdates();
        ASSERT_TRUE(updates.downloadProgress());
        if (c.cancel) {
            ASSERT_TRUE(TestEnvironment::waitUntil([&] { return server.requests().size() > 0; }));
            updates.downloadProgress()->cancelDownload();
        }
        if (c.timeout) {
            ASSERT_TRUE(TestEnvironment::waitUntil([&] { return server.requests().size() > 0; }));
            // Stops one unit short of the timeout, where the check must still be running; the
            // single unit added below must end it. Events are processed in between, so that a
            // timeout that fires too early would be noticed.
            Scheduler::shared().advance(FileDownload::DefaultTimeout - 1);
            QCoreApplication::processEvents();
            EXPECT_TRUE(updates.updateCheckInProgress());
            Scheduler::shared().advance(1);
        }
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !updates.updateCheckInProgress(); }));
        EXPECT_FALSE(updates.downloadProgress());
        if (c.error.isNull()) {
            EXPECT_EQ(TestEnvironment::alerts().size(), before);
            EXPECT_TRUE(updates.downloadWasCancelled());
        } else {
            ASSERT_EQ(TestEnvironment::alerts().size(), before + 1);
            const TestEnvironment::ShownAlert& alert = TestEnvironment::alerts().back();
            EXPECT_EQ(alert.style, Alert::Style::Critical);
            // The title ends in a query that differs from run to run, so it is compared only up to
            // the question mark.
            EXPECT_TRUE(alert.title.startsWith(QStringLiteral("The manifest file could not be downloaded from ") +
                                               server.baseUrl() + QStringLiteral("/catalogue/versions.txt?")))
                << alert.title.toStdString();
            // Only the beginning and the end of the text are fixed here: the reason first and the
            // support address, taken from the settings, last.
            EXPECT_TRUE(alert.text.startsWith(c.error)) << alert.text.toStdString();
            EXPECT_TRUE(alert.text.endsWith(
                QStringLiteral("\n\nIf you continue to have problems, please email us at help@example.invalid")));
            EXPECT_TRUE(logHas(QStringLiteral("Error downloading manifest with URL ")));
        }
        // Nothing of the manifest stays in the temporary folder.
        EXPECT_EQ(temporaryEntries(), QStringList());
        server.route("/catalogue/versions.txt", HttpServer::Response{});
    }
}

// Follows one link from the request to the installed bundle, with nothing of that name installed
// before, so no question is asked.
TEST_F(CatalogueTest, ALinkDownloadsTheNamedArchiveIntoAFileOfThatNameAndInstallsIt)
{
    serveBundle(QStringLiteral("Resize Images"), QStringLiteral("1.0"), QStringLiteral("id-1"));
    // The name is passed in its escaped form, as it stands in a link. The label and the file name
    // below show it decoded.
    downloader.downloadAction(QStringLiteral("Resize%20Images"));
    ASSERT_TRUE(downloader.downloadProgress());
    EXPECT_EQ(downloader.downloadProgress()->labelText(), QStringLiteral("Downloading Resize Images Action..."));
    EXPECT_TRUE(downloader.downloadProgress()->isVisible());
    ASSERT_TRUE(downloader.downloadOperation());
    // The path is copied now because the operation is gone once the download has ended, and the
    // test has to check afterwards that this file was removed.
    const QString file = downloader.downloadOperation()->filePath();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("Resize Images.qvbundle"));
    ASSERT_TRUE(waitForDownloads());

    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray path = server.requests().first().path;
    EXPECT_TRUE(path.startsWith("/catalogue/Resize%20Images.qvbundle?")) << path.toStdString();
    EXPECT_GT(path.mid(path.indexOf('?') + 1).toLongLong(), 1700000000);
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Quorvane Action Installed")});
    EXPECT_TRUE(QFileInfo(userActions + QStringLiteral("/Resize Images.qvbundle/action.rb")).isFile());
    // Once installed, neither the downloaded file nor its folder stays in the temporary folder.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(temporaryEntries(), QStringList());
    EXPECT_FALSE(downloader.downloadProgress());
}

// The question about replacing comes before the download, not after it, so declining costs no
// request.
TEST_F(CatalogueTest, ALinkToAnInstalledUserActionAsksBeforeReplacingIt)
{
    installUserAction(QStringLiteral("Resize Images"), QStringLiteral("1.0"), QStringLiteral("id-1"));
    serveBundle(QStringLiteral("Resize Images"), QStringLiteral("2.0"), QStringLiteral("id-1"));
    // Cancel has to come first: after a replacement, the single request counted below would no
    // longer show that cancelling fetched nothing.
    for (const int answer : {int(Alert::SecondButton), int(Alert::FirstButton)}) {
        SCOPED_TRACE(answer);
        const size_t before = TestEnvironment::alerts().size();
        TestEnvironment::scriptAlertAnswers({answer});
        downloader.downloadAction(QStringLiteral("Resize%20Images"));
        ASSERT_TRUE(waitForDownloads());
        ASSERT_GT(TestEnvironment::alerts().size(), before);
        // The question is the first alert of this pass. The last one would be wrong in the second
        // pass, where the message about the finished installation follows.
        const TestEnvironment::ShownAlert& question = TestEnvironment::alerts().at(before);
        EXPECT_EQ(question.title, QStringLiteral("Replace Resize Images?"));
        EXPECT_EQ(question.buttons, (QStringList{QStringLiteral("Replace"), QStringLiteral("Cancel")}));
    }
    // Cancelled first: nothing fetched; then replaced.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(installedVersion(QStringLiteral("Resize Images")), QStringLiteral("2.0"));
    EXPECT_EQ(alertTitles().last(), QStringLiteral("Quorvane Action Installed"));
}

// A bad name reaches the log and nothing else: no window, no request and no alert, so a malformed
// link cannot disturb the user.
TEST_F(CatalogueTest, AnInvalidNameIsOnlyLogged)
{
    for (const QString& name : {QStringLiteral(".."), QStringLiteral("a%2Fb"), QStringLiteral("x%00")}) {
        downloader.downloadAction(name);
        EXPECT_TRUE(logHas(QStringLiteral("handleURLEvent received an invalid URL: quorvane://") + name));
    }
    EXPECT_FALSE(downloader.downloadProgress());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(TestEnvironment::alerts().empty());
}

TEST_F(CatalogueTest, ABatchOfThreeUpdatesMovesOneBarAndEndsWithTheCount)
{
    QList<ActionDownloader::NameAndMd5> batch;
    for (const QString& name : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}) {
        installUserAction(name, QStringLiteral("1.0"), name);
        // The digest is handed over in upper case although the computed one is lower case, so the
        // comparison has to ignore case for this batch to succeed.
        batch.append({name, serveBundle(name, QStringLiteral("2.0"), name).toUpper()});
    }
    downloader.setIsUpdatingSingleAction(false);
    downloader.updateActions(batch);
    // The batch flag ends first and the last installation's clean-up may still follow, hence the
    // second wait before files and alerts are checked.
    ASSERT_TRUE(TestEnvironment::waitUntil([this] { return !downloader.isUpdatingActions(); }, 15000));
    ASSERT_TRUE(waitForDownloads());

    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Updates Installed Successfully")});
    EXPECT_EQ(TestEnvironment::alerts().back().text, QStringLiteral("3 action updates were installed successfully."));
    for (const QString& name : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")})
        EXPECT_EQ(installedVersion(name), QStringLiteral("2.0")) << name.toStdString();
    // One window for the batch, one label throughout; each third of the bar filled in turn.
    QList<double> last = {-1, -1, -1};
    for (const auto& [label, value] : std::as_const(barValues)) {
        // Values set under an installing label belong to the install stage and do not count
        // towards the shared download bar.
        if (label.startsWith(QLatin1String("Installing")))
            continue;
        EXPECT_EQ(label, QStringLiteral("Updating 3 Actions..."));
        // Each update starts at its index times 33 and adds up to a third of 100, so the ends are
        // 33.33, 66.33 and 99.33. The limits 33.34 and 66.34 lie just above the first two, which
        // keeps each end value in its own third.
        const int third = value < 33.34 ? 0 : value < 66.34 ? 1 : 2;
        // Later values overwrite earlier ones, so the last value seen in each third remains. A
        // third that never received one keeps -1 and fails the checks below.
        last[third] = value;
    }
    EXPECT_NEAR(last[0], 100.0 / 3, 0.01);
    EXPECT_NEAR(last[1], 100.0 / 3 + 33, 0.01);
    EXPECT_NEAR(last[2], 100.0 / 3 + 66, 0.01);
    // A batch was not started from one action's configuration window, so none may be opened at its
    // end.
    EXPECT_TRUE(reopened.isEmpty());
    // Each installed update's archive went with its install: nothing grows in the temporary folder.
    EXPECT_EQ(temporaryEntries(), QStringList());
}

// Runs the path from the check for one action through download and installation back to its
// configuration window, which has to be closed before the update and opened again with the new
// version.
TEST_F(CatalogueTest, ASingleActionUpdateOpensItsConfigurationWindowAgain)
{
    installUserAction(QStringLiteral("Resize"), QStringLiteral("1.0"), QStringLiteral("id-1"));
    const QString md5 = serveBundle(QStringLiteral("Resize"), QStringLiteral("1.5"), QStringLiteral("id-1"));
    // The manifest carries the digest of the archive really served; any other would end the update
    // as a failed download.
    serveManifest(QStringLiteral("Resize\t1.5\tid-1\t%1\tdesc").arg(md5));
    QObject closer;
    int closes = 0;
    NotificationCenter::defaultCenter().addObserver(&closer, QVCloseActionConfigWindows, nullptr,
                                                    [&](const Notification&) { ++closes; });
    const ActionFilePtr action = ActionFileParser::sharedActionFileParser().getActionWithType(QStringLiteral("Resize"));
    updates.checkForUpdatesForActionFile(action, nullptr, 1);
    // Waits for the hook itself, because opening the window again is the step that the whole
    // sequence leads to.
    ASSERT_TRUE(TestEnvironment::waitUntil([this] { return reopened.size() == 1; }, 15000));
    EXPECT_EQ(alertTitles(), (QStringList{QStringLiteral("Action Update Available"),
                                          QStringLiteral("Update Installed Successfully")}));
    EXPECT_EQ(TestEnvironment::alerts().back().text, QStringLiteral("Resize update was installed successfully."));
    EXPECT_EQ(closes, 1);
    // The type is the one given when the check was started; it has to survive the download and the
    // installation.
    EXPECT_EQ(reopened.first().type, 1);
    ASSERT_TRUE(reopened.first().action);
    // The action handed to the window must be read afresh after the installation. The object held
    // by the test from before still describes version 1.0.
    EXPECT_EQ(reopened.first().action->version(), QStringLiteral("1.5"));
    EXPECT_FALSE(downloader.isUpdatingSingleAction());
}

// Updates run one after another and the first failure ends the batch. What was installed before it
// stays, what comes after it is never requested, and there is one alert about the failure but none
// counting the successes.
TEST_F(CatalogueTest, ABatchEndsAtItsFirstFailureAndALaterInstallDoesNotResumeIt)
{
    const QString one = QStringLiteral("One");
    const QString two = QStringLiteral("Two");
    const QString three = QStringLiteral("Three");
    struct Case {
        const char* what;
        // Called when the row's batch is built, after the folder and the routes have been reset,
        // so that the route it sets is the one in force.
        std::function<QString()> serveTwo; // answers the md5 handed over for Two
        QString alert;                     // the one failure alert
    };
    const Case cases[] = {
        {"the server fails",
         [&] {
             serveBundle(two, "2.0", two, {}, 503);
             return QString(32, QLatin1Char('0'));
         },
         "Two could not be downloaded"},
        {"the archive is not the one the manifest names",
         [&] {
             serveBundle(two, "2.0", two);
             return QString(32, QLatin1Char('0'));
         },
         "Two could not be downloaded"},
        {"the installer refuses it", [] { return QString(); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(userActions).removeRecursively();
        server.route(bundlePath(two), HttpServer::Response{404, "text/plain", "", {}});
        for (const QString& name : {one, two, three})
            installUserAction(name, QStringLiteral("1.0"), name);
        // The elements of a braced list are evaluated from left to right, so the three archives
        // are served in the order of the batch.
        QList<ActionDownloader::NameAndMd5> batch = {
            {one, serveBundle(one, "2.0", one)}, {two, c.serveTwo()}, {three, serveBundle(three, "2.0", three)}};
        if (c.alert.isNull()) {
            // An archive whose header lacks what validation needs: the installer refuses it.
            const QByteArray folder = "Two.qvbundle";
            const QString archive = home + QStringLiteral("/invalid.zip");
            ASSERT_TRUE(TestArchive::write(
                archive, {TestArchive::folder(folder),
                          TestArchive::file(folder + "/action.rb", "# Quorvane Action Info\n# Name: Two\n\n")}));
            const QByteArray body = readFile(archive);
            server.route(bundlePath(two), HttpServer::Response{200, "application/zip", body, {}});
            // The digest has to be that of the invalid archive. With the empty one the row began
            // with, the installer might not be what stops the update, and its refusal is what this
            // row is about.
            batch[1].second = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
        }
        const size_t before = TestEnvironment::alerts().size();
        const qsizetype requestsBefore = server.requests().size();
        downloader.updateActions(batch);
        ASSERT_TRUE(TestEnvironment::waitUntil([this] { return !downloader.isUpdatingActions(); }, 15000));
        ASSERT_TRUE(waitForDownloads());
        ASSERT_EQ(TestEnvironment::alerts().size(), before + 1);
        // In the installer's row only the number of alerts is checked, not the wording.
        if (!c.alert.isNull()) {
            EXPECT_EQ(TestEnvironment::alerts().back().title, c.alert);
        }
        // Two requests, for the first and the second update: the third was never asked for.
        EXPECT_EQ(server.requests().size() - requestsBefore, 2);
        EXPECT_EQ(installedVersion(one), QStringLiteral("2.0"));
        EXPECT_EQ(installedVersion(two), QStringLiteral("1.0"));
        EXPECT_EQ(installedVersion(three), QStringLiteral("1.0"));
        EXPECT_FALSE(downloader.downloadProgress());
        // What was fetched, installed or not, is gone from the temporary folder.
        EXPECT_EQ(temporaryEntries(), QStringList());

        // A later install of the program's own does not take the batch up again.
        installer.addActionBundleOrScriptWithPath(userActions + QStringLiteral("/One.qvbundle"), true);
        // A batch taken up again could begin from a queued event, so these are processed before
        // the flag and the requests are checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(downloader.isUpdatingActions());
        EXPECT_EQ(server.requests().size() - requestsBefore, 2);
    }
}

// Two ways to end a running download without an alert: the cancel button in the middle of a batch,
// and a new request that takes the place of the current one.
TEST_F(CatalogueTest, CancelAndANewRequestEndADownloadWithoutAWord)
{
    const QString md5 = serveBundle(QStringLiteral("One"), "2.0", QStringLiteral("One"));
    installUserAction(QStringLiteral("One"), QStringLiteral("1.0"), QStringLiteral("One"));
    // The response announces 4096 bytes but stops after 1024, so the download stays open at a
    // known point until the test ends it.
    HttpServer::Response stalled{200, "application/zip", QByteArray(4096, 'x'), {}, 1024};
    server.route(bundlePath(QStringLiteral("Slow")), stalled);
    server.route(bundlePath(QStringLiteral("Slow Two")), stalled);

    // Cancel in the middle of a batch's second download: the first update stays installed.
    downloader.updateActions({{QStringLiteral("One"), md5}, {QStringLiteral("Slow"), QString(32, QLatin1Char('0'))}});
    // In a batch of two the second update begins at 50, so a value above 60 can only appear once
    // part of the stalled archive has arrived.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [this] {
            return downloader.currentlyUpdatingActionIndex() == 1 && downloader.downloadProgress() &&
                   downloader.downloadProgress()->value() > 60;
        },
        15000));
    // Half of the bar belongs to each update. A quarter of the second archive has come, 1024 of
    // 4096 bytes, which gives 50 + 0.25 * 50 = 62.5.
    EXPECT_NEAR(downloader.downloadProgress()->value(), 50 + 1024.0 / 4096 * 50, 0.01);
    downloader.downloadProgress()->cancelDownload();
    ASSERT_TRUE(waitForDownloads());
    // The first update was installed, yet nothing is said about it: a batch reports successes at
    // its end, and a cancelled one does not get there.
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    EXPECT_FALSE(downloader.isUpdatingActions());
    EXPECT_FALSE(downloader.downloadProgress());
    EXPECT_EQ(installedVersion(QStringLiteral("One")), QStringLiteral("2.0"));
    // The cancelled download's partial file and folder went at once.
    EXPECT_FALSE(temporaryEntries().join(QLatin1Char('\n')).contains(QLatin1String("Slow")));

    // A new request while one downloads: the first ends silently, the second goes on alone.
    serveBundle(QStringLiteral("Fresh"), "1.0", QStringLiteral("Fresh"));
    downloader.downloadAction(QStringLiteral("Slow%20Two"));
    // The bar becomes determinate when the download reports progress against a known size, so the
    // first request is really under way when the second one arrives.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [this] { return downloader.downloadProgress() && !downloader.downloadProgress()->isIndeterminate(); }));
    downloader.downloadAction(QStringLiteral("Fresh"));
    // The window has to belong to the new request at once; a late report of the replaced download
    // must not bring its label back.
    EXPECT_EQ(downloader.downloadProgress()->labelText(), QStringLiteral("Downloading Fresh Action..."));
    ASSERT_TRUE(waitForDownloads());
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Quorvane Action Installed")});
    EXPECT_TRUE(QFileInfo::exists(userActions + QStringLiteral("/Fresh.qvbundle")));
    EXPECT_FALSE(QFileInfo::exists(userActions + QStringLiteral("/Slow Two.qvbundle")));
    EXPECT_FALSE(temporaryEntries().join(QLatin1Char('\n')).contains(QLatin1String("Slow")));
}

// The installer handles one job at a time. A download that finishes while it is busy has to be
// held back and installed afterwards, neither lost nor started in the middle of the other job.
TEST_F(CatalogueTest, ADownloadThatEndsWhileTheInstallerIsBusyWaitsForIt)
{
    serveBundle(QStringLiteral("Later"), "1.0", QStringLiteral("Later"));
    // The installer waits on its own question while the download ends.
    const QString needsNewer = home + QStringLiteral("/Newer.quorvane");
    // The added header line asks for a version far above the running one, which makes the
    // installer stop and ask its question. That question is where the test gets in.
    writeFile(needsNewer, script(QStringLiteral("Newer"), "1.0", "Newer")
                              .replace("# Name: Newer\n", "# Name: Newer\n# MinQuorvaneVersion: 99\n"));
    QStringList titles;
    bool waitedWhileBusy = false;
    // The responder runs while the installer is still inside its own call. It starts a download
    // and spins the event loop there until the finished archive is reported as waiting, and only
    // then answers the question.
    Alert::setResponder([&](const Alert& alert) {
        titles << alert.title;
        if (alert.title.contains(QLatin1String("requires a newer version"))) {
            downloader.downloadAction(QStringLiteral("Later"));
            waitedWhileBusy = TestEnvironment::waitUntil([&] { return downloader.hasWaitingInstall(); }, 15000);
            // Declines the script that needs a newer version, so the waiting archive is the only
            // one that ends up installed.
            return int(Alert::SecondButton);
        }
        return int(Alert::FirstButton);
    });
    installer.addActionBundlesOrScripts({needsNewer});
    EXPECT_TRUE(waitedWhileBusy);
    ASSERT_TRUE(waitForDownloads());
    EXPECT_TRUE(QFileInfo::exists(userActions + QStringLiteral("/Later.qvbundle")));
    EXPECT_FALSE(QFileInfo::exists(userActions + QStringLiteral("/Newer.quorvane")));
    // The order shows that the held-back installation began only after the question had been
    // answered.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Newer action requires a newer version of Quorvane"),
                                   QStringLiteral("Quorvane Action Installed")}));
    EXPECT_EQ(temporaryEntries(), QStringList());
}

// An archive with paths that climb out of its folder is refused as a whole: neither the climbing
// entries nor the valid action beside them may be written among the user's actions.
TEST_F(CatalogueTest, AHostileArchiveWritesNothingOutsideTheActionsFolder)
{
    const QString outside = home + QStringLiteral("/outside");
    QDir().mkpath(outside);
    // The first extra entry climbs eight levels and then names an absolute location below the
    // test's home. The second begins inside the bundle's own folder and climbs out from there, so
    // a check of the path's beginning alone would miss it.
    serveBundle(
        QStringLiteral("Hostile"), "1.0", QStringLiteral("Hostile"),
        {TestArchive::file("../../../../../../../../" + (outside + QStringLiteral("/escape.txt")).toUtf8(), "x"),
         TestArchive::file("Hostile.qvbundle/../../escape.txt", "x")});
    downloader.downloadAction(QStringLiteral("Hostile"));
    ASSERT_TRUE(waitForDownloads());
    EXPECT_TRUE(tree(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/escape.txt")));
    EXPECT_FALSE(QFileInfo::exists(userActions + QStringLiteral("/Hostile.qvbundle")));
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("Hostile could not be installed"));
    // The refused archive is gone with its folder.
    EXPECT_EQ(temporaryEntries(), QStringList());
}

// Four limits that end a download, each with its own reason in the alert: the setting for the
// unpacked size, the length the server announced, that length against the setting, and that length
// against the free disk space.
TEST_F(CatalogueTest, ADownloadStopsOnceItPassesWhatItMayHoldNamesTheAddressAndLeavesNothing)
{
    // A server that keeps sending; it stops by itself far beyond every limit below.
    constexpr qint64 Endless = 64 * 1024 * 1024;
    const QByteArray piece(64 * 1024, 'x');
    struct Case {
        const char* what;
        // An empty array is a value and means that the header is left out, which is different from
        // an unset optional.
        std::optional<QByteArray> contentLength; // empty: none sent
        bool chunked;
        qint64 maximumUnpackedMegabytes;
        QString reason;
    };
    // 200000 bytes are 195.3 KB and are shown rounded up as 196. In the last row 2^60 bytes are
    // announced while the setting allows 2^41 MB, which is 2^61 bytes, so the setting does not
    // object and only the free space can.
    const Case cases[] = {
        {"no length: the archive limit", QByteArray(), false, 1,
         QStringLiteral("it passed 1.0 MB, the most an action may "
                        "unpack to (the setting "
                        "\"MaximumUnpackedSize\")")},
        {"a length it then sends more than", QByteArray("200000"), true, 512,
         QStringLiteral("the server sent more than the 196 KB it announced")},
        {"a length above the archive limit", QByteArray::number(Endless), false, 1,
         QStringLiteral("the server announced 64.0 MB, more than 1.0 MB")},
        {"a length above the free space", QByteArray::number(qint64(1) << 60), false, qint64(1) << 41,
         QStringLiteral("free on the disk that holds")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = TestEnvironment::alerts().size();
        // The setting counts in megabytes, so 1 stands for the 1.0 MB in the expected texts.
        UserDefaults::standard().setObject(c.maximumUnpackedMegabytes, QStringLiteral("MaximumUnpackedSize"));
        HttpServer::Response endless{200, "application/zip", piece, {}};
        endless.repeatUpTo = Endless;
        endless.contentLength = c.contentLength;
        endless.chunked = c.chunked;
        server.route(bundlePath(QStringLiteral("Endless")), endless);

        downloader.downloadAction(QStringLiteral("Endless"));
        ASSERT_TRUE(waitForDownloads());
        ASSERT_EQ(TestEnvironment::alerts().size(), before + 1);
        EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("Endless could not be downloaded"));
        const QString text = TestEnvironment::alerts().back().text;
        EXPECT_TRUE(text.contains(server.baseUrl() + QStringLiteral("/catalogue/Endless.qvbundle")))
            << text.toStdString();
        // Only a part of the text is compared, because the amount of free space in the last row
        // depends on the machine.
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        // Neither the partial file nor its folder stays.
        EXPECT_EQ(temporaryEntries(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(userActions + QStringLiteral("/Endless.qvbundle")));
    }
}

// Every hop of a download keeps to the address rule: a redirect to plain http off this machine is
// refused before anything connects there, and so is one to a file; one to another address of this
// machine is followed. The alert names the address that broke the rule.
TEST_F(CatalogueTest, ARedirectIsFollowedOnlyToASecureOrLocalAddress)
{
    // A server on an address of this machine that is not a loopback one, which counts as elsewhere.
    HttpServer elsewhere;
    // Used when no other address can be listened on. It comes from a block reserved for
    // documentation, so the redirect still points away from this machine.
    QString elsewhereAddress = QStringLiteral("http://192.0.2.2");
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        // The server is started last in the condition, so it is tried only on IPv4 addresses that
        // are not loopback ones, until one works.
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() && elsewhere.start(address)) {
            elsewhereAddress = elsewhere.baseUrl();
            break;
        }
    }
    elsewhere.route("/Moved.qvbundle", HttpServer::Response{200, "application/zip", "PK", {}});
    const struct {
        const char* what;
        QString location;
        QString refused; // empty: followed and installed
    } cases[] = {
        {"plain http elsewhere", elsewhereAddress + QStringLiteral("/Moved.qvbundle"),
         elsewhereAddress + QStringLiteral("/Moved.qvbundle")},
        {"a file", QStringLiteral("file:///etc/passwd"), QStringLiteral("file:///etc/passwd")},
        {"another path of this machine", server.baseUrl() + QStringLiteral("/elsewhere/Moved.qvbundle"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = TestEnvironment::alerts().size();
        // The order of the three routes matters. serveBundle() fills lastBundle and sets the
        // normal route; the same bytes then go to the second path, and the redirect finally
        // replaces the normal route.
        serveBundle(QStringLiteral("Moved"), "1.0", QStringLiteral("Moved"));
        server.route("/elsewhere/Moved.qvbundle", HttpServer::Response{200, "application/zip", lastBundle, {}});
        server.route(bundlePath(QStringLiteral("Moved")),
                     HttpServer::Response{302, "text/plain", "moved", {{"Location", c.location.toUtf8()}}});
        downloader.downloadAction(QStringLiteral("Moved"));
        ASSERT_TRUE(waitForDownloads());
        ASSERT_EQ(TestEnvironment::alerts().size(), before + 1);
        const TestEnvironment::ShownAlert& alert = TestEnvironment::alerts().back();
        if (c.refused.isEmpty()) {
            EXPECT_EQ(alert.title, QStringLiteral("Quorvane Action Installed"));
            EXPECT_TRUE(QFileInfo::exists(userActions + QStringLiteral("/Moved.qvbundle/action.rb")));
        } else {
            EXPECT_EQ(alert.title, QStringLiteral("Moved could not be downloaded"));
            // The text names both addresses: the one first asked for and the one the server sent
            // the download on to.
            EXPECT_TRUE(alert.text.contains(
                QStringLiteral("The download from %1/catalogue/Moved.qvbundle was refused: the server sent it on, and "
                               "%2 is not a secure web address")
                    .arg(server.baseUrl(), c.refused)))
                << alert.text.toStdString();
            EXPECT_FALSE(QFileInfo::exists(userActions + QStringLiteral("/Moved.qvbundle")));
        }
        EXPECT_EQ(temporaryEntries(), QStringList());
    }
    // Nothing ever connected to the address that is not allowed.
    EXPECT_EQ(elsewhere.connectionCount(), 0);
}

// A server that sends a byte now and then would keep a download going for ever: below the floor rate
// (a kilobyte a second over a minute, by the scheduler's clock) it stops and says why.
TEST_F(CatalogueTest, ADownloadThatStaysBelowTheFloorRateStopsAndSaysSo)
{
    Scheduler::shared().useFakeClock(true);
    // The whole body is 4096 bytes, while a kilobyte a second over a minute would be 61440, so the
    // download is below the floor rate however much of it arrives.
    HttpServer::Response slow{200, "application/zip", QByteArray(4096, 'x'), {}};
    slow.trickleIntervalMs = 100;
    server.route(bundlePath(QStringLiteral("Slow")), slow);
    downloader.downloadAction(QStringLiteral("Slow"));
    ASSERT_TRUE(downloader.downloadOperation());
    // The minute passes in steps, each after a byte has come, so that the download never goes a whole
    // timeout without data.
    constexpr int Steps = 6;
    for (int step = 0; step < Steps; ++step) {
        const qint64 received = downloader.downloadOperation()->bytesReceived();
        // Also ends when the download has gone, so that an early stop is reported by the assertion
        // below instead of using up the whole wait.
        ASSERT_TRUE(TestEnvironment::waitUntil([&] {
            return !downloader.downloadOperation() || downloader.downloadOperation()->bytesReceived() > received;
        }));
        ASSERT_TRUE(downloader.downloadOperation()) << "the download ended early at step " << step;
        EXPECT_TRUE(alertTitles().isEmpty());
        // The sixth advance completes the period. Before it no alert may have appeared, which the
        // check above makes sure of at each step.
        Scheduler::shared().advance(FileDownload::MinimumRatePeriod / Steps);
    }
    ASSERT_TRUE(waitForDownloads());
    ASSERT_EQ(alertTitles(), QStringList{QStringLiteral("Slow could not be downloaded")});
    const QString text = TestEnvironment::alerts().back().text;
    EXPECT_TRUE(text.contains(QStringLiteral("The download from %1/catalogue/Slow.qvbundle was stopped: it received "
                                             "less than 1 KB a second for 60 seconds.")
                                  .arg(server.baseUrl())))
        << text.toStdString();
    EXPECT_EQ(temporaryEntries(), QStringList());
}

// A compressed answer that unpacks past what the download may hold is stopped at that limit, and the
// alert names the limit.
TEST_F(CatalogueTest, ACompressedAnswerThatUnpacksPastTheLimitNamesTheLimit)
{
    UserDefaults::standard().setObject(1, QStringLiteral("MaximumUnpackedSize"));
    // 64 MB of zeros, compressed to some 64 kB.
    const QByteArray bomb = gzippedZeros(64 * 1024 * 1024);
    // The lower bound shows that gzip really produced something. The upper one keeps the
    // compressed body under the 1 MB limit, so only the unpacked size can be what stops the
    // download.
    ASSERT_GT(bomb.size(), 1000);
    ASSERT_LT(bomb.size(), 1024 * 1024);
    server.route(bundlePath(QStringLiteral("Bomb")),
                 HttpServer::Response{200, "application/zip", bomb, {{"Content-Encoding", "gzip"}}});
    downloader.downloadAction(QStringLiteral("Bomb"));
    ASSERT_TRUE(waitForDownloads());
    ASSERT_EQ(alertTitles(), QStringList{QStringLiteral("Bomb could not be downloaded")});
    const QString text = TestEnvironment::alerts().back().text;
    EXPECT_TRUE(text.contains(QStringLiteral("it passed 1.0 MB, the most an action may unpack to")))
        << text.toStdString();
    EXPECT_EQ(temporaryEntries(), QStringList());
    // Takes the 1 MB limit out of the shared settings again.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("MaximumUnpackedSize"));
}

// A compressed answer is unpacked by the download itself as it arrives, in pieces no larger than the
// decoder's bound: one that unpacks to 256 MB is stopped at the limit without ever being held, and one
// that fits is stored unpacked, its digest that of what was stored.
TEST_F(CatalogueTest, ACompressedAnswerIsUnpackedInBoundedPiecesAsItArrives)
{
    // 23 bytes repeated 100000 times are 2.3 MB, well within the limit of 8 MB set below.
    const QByteArray text = QByteArray("a line of the manifest\n").repeated(100000);
    const struct {
        const char* what;
        QByteArray body;
        bool withLength;
        QByteArray stored;
        QString error;
    } cases[] = {
        {"past the limit", gzippedZeros(qint64(256) * 1024 * 1024), true, QByteArray(),
         "The download from " + server.baseUrl() + "/compressed was stopped: it passed 8.0 MB, the limit."},
        {"past the limit, without a length", gzippedZeros(qint64(256) * 1024 * 1024), false, QByteArray(),
         "The download from " + server.baseUrl() + "/compressed was stopped: it passed 8.0 MB, the limit."},
        {"within the limit", gzipped(text), true, text, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer::Response response{200, "text/plain", c.body, {{"Content-Encoding", "gzip"}}};
        // An empty length makes the server leave the header out, so the limit has to hold without
        // any announced size.
        if (!c.withLength)
            response.contentLength = QByteArray();
        server.route("/compressed", response);
        const QString file = home + QStringLiteral("/compressed.txt");
        // Uses the download class directly, without the downloader and installer, because the size
        // of its pieces and its digest are what is being tested.
        FileDownload download(QUrl(server.baseUrl() + QStringLiteral("/compressed")), file);
        download.setMaximumSize(8 * 1024 * 1024, QStringLiteral("the limit"));
        // Stays unset until the download has finished. After that a null string stands for success
        // and any other text for the reason of the failure.
        std::optional<QString> error;
        // Connected before the start, so that even an immediate end is not missed.
        QObject::connect(&download, &FileDownload::finished,
                         [&](bool succeeded, const QString& why) { error = succeeded ? QString() : why; });
        download.start();
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return error.has_value(); }, 60000));
        EXPECT_EQ(*error, c.error);
        // A value above zero shows that the body went through the decoder; the bound below would
        // otherwise hold for a download that unpacked nothing.
        EXPECT_GT(download.largestPieceHeld(), 0);
        EXPECT_LE(download.largestPieceHeld(), ContentDecoder::PieceSize);
        EXPECT_EQ(QFileInfo::exists(file), !c.stored.isEmpty());
        if (!c.stored.isEmpty()) {
            // The comparison is made inside EXPECT_TRUE so that a failure does not print megabytes
            // of text.
            EXPECT_TRUE(readFile(file) == c.stored);
            // The digest covers the unpacked bytes in the file, not the compressed ones that came
            // over the network.
            EXPECT_EQ(download.md5Hex(), QCryptographicHash::hash(c.stored, QCryptographicHash::Md5).toHex());
        }
        QFile::remove(file);
    }
}

TEST_F(CatalogueTest, ADownloadWithoutALengthStopsAtTheFreeSpaceOfTheTemporaryFolder)
{
    // Mounting over the temporary folder must not touch the rest of the system. Without a mount
    // namespace of its own the test ends here and checks nothing.
    if (!TestEnvironment::inOwnMountNamespace())
        return;
    // A temporary folder on a disk of 4 MB, far below the archive limit.
    const QString temporary = QDir::tempPath();
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(temporary).constData(), "tmpfs", 0, "size=4m"), 0);
    // Only the deleter matters; the pointer just has to be non-null for it to run. It unmounts on
    // every way out, including a failed assertion, and the detach flag lets that succeed while
    // something still uses the folder.
    const std::unique_ptr<void, std::function<void(void*)>> unmount(
        this, [&temporary](void*) { ::umount2(QFile::encodeName(temporary).constData(), MNT_DETACH); });
    HttpServer::Response endless{200, "application/zip", QByteArray(64 * 1024, 'x'), {}};
    endless.repeatUpTo = 64 * 1024 * 1024;
    // With no length announced the shortage cannot be seen in advance, so the download has to
    // notice it while the data is coming in.
    endless.contentLength = QByteArray();
    server.route(bundlePath(QStringLiteral("Endless")), endless);

    downloader.downloadAction(QStringLiteral("Endless"));
    ASSERT_TRUE(waitForDownloads());
    ASSERT_EQ(alertTitles(), QStringList{QStringLiteral("Endless could not be downloaded")});
    const QString text = TestEnvironment::alerts().back().text;
    // The amount of free space is not fixed, so the text is checked in two parts, before and after
    // the number.
    EXPECT_TRUE(
        text.contains(QStringLiteral("The download from %1/catalogue/Endless.qvbundle was stopped: it passed the ")
                          .arg(server.baseUrl())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("free on the disk that holds"))) << text.toStdString();
    EXPECT_EQ(temporaryEntries(), QStringList());
}

// Downloads go to secure addresses, or over plain http to this machine only; the literal forms of a
// loopback address are told apart without the network library.
TEST(FileDownloadAddressTest, OnlySecureOrLocalAddressesAreFetched)
{
    // The whole 127 block counts as local, as do the IPv6 loopback and its IPv4-mapped form. Host
    // names that merely begin with "127." or "localhost." do not, and neither do other schemes,
    // even to this machine, or an https address without a host.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a.zip", true},
        {"HTTPS://example.com/a.zip", true},
        {"http://localhost:8080/a.zip", true},
        {"http://LocalHost/a.zip", true},
        {"http://127.0.0.1/a.zip", true},
        {"http://127.255.0.9/a.zip", true},
        {"http://[::1]:99/a.zip", true},
        {"http://[::ffff:127.0.0.1]/a.zip", true},
        {"http://example.com/a.zip", false},
        {"http://10.0.0.1/a.zip", false},
        {"http://128.0.0.1/a.zip", false},
        {"http://[::2]/a.zip", false},
        {"http://127.example.com/a.zip", false},
        {"http://localhost.example.com/a.zip", false},
        {"ftp://localhost/a.zip", false},
        {"file:///tmp/a.zip", false},
        {"https://", false},
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(HttpAccess::isAllowedAddress(QUrl(QString::fromLatin1(address))), allowed) << address;
}
