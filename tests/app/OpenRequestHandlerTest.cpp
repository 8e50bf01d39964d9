/*
 * Checks the way of an open request from the command line to its effect. LaunchArguments sorts
 * arguments into files, addresses and the grid toggle, and turns them back into arguments that
 * read the same in another folder, which is how a second launch hands them to the running program.
 * OpenRequestHandler then passes installable documents on as one batch, sends names from addresses
 * to the downloader, and tells of missing files or unusable links in alerts. Names with hidden
 * characters or invalid text are followed through these same steps. A Recorder stands in for the
 * receivers, and the shown alerts are counted from the number before.
 */
#include "OpenRequestHandler.h"

#include "LaunchArguments.h"
#include "TestEnvironment.h"

#include "DirectoryLocations.h"
#include "Leftovers.h"
#include "Log.h"
#include "SingleInstance.h"
#include "UndecodableNames.h"
#include "VisibleNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {
using Kind = LaunchArguments::Kind;

// Keeps what the handler asks for instead of doing it. A batch is stored as one list, so a test
// can tell one batch of two files from two batches of one.
struct Recorder {
    QStringList downloads;
    QList<QStringList> batches;
    int toggles = 0;

    // The lambdas refer to this object, so it must live as long as a handler may call them; the
    // tests declare it before the handler, which makes it go last.
    OpenRequestHandler::Hooks hooks()
    {
        return {[this](const QString& name) { downloads << name; },
                [this](const QStringList& paths) { batches << paths; }, [this] { ++toggles; }};
    }
};

// The folder must exist already. A failed assertion here leaves just this helper, and the calling
// test runs on with the failure recorded.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}
} // namespace

TEST(LaunchArguments, ArgumentsAreClassifiedAndPathsMadeAbsolute)
{
    // A folder below the home folder, so that a path with ".." has somewhere to go: "../up/./Two
    // Words.quorvane" read here becomes "/up/Two Words.quorvane" under home.
    const QString cwd = TestEnvironment::home() + QStringLiteral("/here");
    QDir().mkpath(cwd);
    touch(cwd + QStringLiteral("/odd:name.quorvane"));
    touch(cwd + QStringLiteral("/-style.quorvane"));
    const struct {
        QString argument;
        // A list, because an argument that is neither an option, an address nor a usable file
        // gives no item at all.
        QList<LaunchArguments::Item> items;
    } cases[] = {
        {"--toggle-grid", {{Kind::ToggleGrid, QString()}}},
        {"quorvane://Resize%20Images", {{Kind::Url, "quorvane://Resize%20Images"}}},
        {"https://example.org/x", {{Kind::Url, "https://example.org/x"}}},
        {"Resize.qvbundle", {{Kind::File, cwd + "/Resize.qvbundle"}}},
        {"../up/./Two Words.quorvane", {{Kind::File, TestEnvironment::home() + "/up/Two Words.quorvane"}}},
        {"/abs/path.qvbundle", {{Kind::File, "/abs/path.qvbundle"}}},
        {"file:///tmp/Two%20Words.quorvane", {{Kind::File, "/tmp/Two Words.quorvane"}}},
        {"file://localhost/tmp/x.quorvane", {{Kind::File, "/tmp/x.quorvane"}}},
        {"file://LocalHost/tmp/x.quorvane", {{Kind::File, "/tmp/x.quorvane"}}},
        {"file://otherhost/x.quorvane", {}},
        // A name that begins with "-" is a file when such a file exists.
        {"-style.quorvane", {{Kind::File, cwd + "/-style.quorvane"}}},
        {"-missing.quorvane", {}},
        // An existing file whose name looks like an address is a file.
        {"odd:name.quorvane", {{Kind::File, cwd + "/odd:name.quorvane"}}},
        {"--unknown", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        const LaunchArguments parsed = LaunchArguments::parse({c.argument}, cwd);
        EXPECT_EQ(parsed.items(), c.items);
        // The handed-over form reads the same in any other folder.
        EXPECT_EQ(LaunchArguments::parse(parsed.toArguments(), QStringLiteral("/")).items(), c.items);
    }
}

TEST(LaunchArguments, NothingAfterTheEndOfOptionsIsAnOption)
{
    const QString cwd = TestEnvironment::home();
    // The first "--" ends the options and gives no item, while the second is then a file of that
    // name. Likewise "--toggle-grid" is an option before it and a file after it. An address is
    // still read as an address.
    const QStringList arguments = {"--toggle-grid",  "--", "-style.quorvane", "--toggle-grid", "--", "-x.qvbundle",
                                   "quorvane://Name"};
    const QList<LaunchArguments::Item> items = {
        {Kind::ToggleGrid, QString()}, {Kind::File, cwd + "/-style.quorvane"}, {Kind::File, cwd + "/--toggle-grid"},
        {Kind::File, cwd + "/--"},     {Kind::File, cwd + "/-x.qvbundle"},     {Kind::Url, "quorvane://Name"},
    };
    const LaunchArguments parsed = LaunchArguments::parse(arguments, cwd);
    EXPECT_EQ(parsed.items(), items);
    // The file called "--toggle-grid" has to come back as a file and not as the option when the
    // handed-over arguments are parsed again.
    EXPECT_EQ(LaunchArguments::parse(parsed.toArguments(), QStringLiteral("/")).items(), items);
}

TEST(LaunchArguments, HelpAndVersionAreAskedForBeforeTheEndOfOptionsOnly)
{
    // Both flags can be set together, and other arguments don't hide them. After "--" the same
    // words are file names, and neither the short forms nor "--helps" count.
    const struct {
        QStringList arguments;
        bool help;
        bool version;
    } cases[] = {
        {{"--help"}, true, false},
        {{"--version"}, false, true},
        {{"--toggle-grid", "--version", "quorvane://Name"}, false, true},
        {{"--version", "--help"}, true, true},
        {{"--", "--help", "--version"}, false, false},
        {{"-h", "--helps", "-v"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const LaunchArguments parsed = LaunchArguments::parse(c.arguments, TestEnvironment::home());
        EXPECT_EQ(parsed.asksForHelp(), c.help);
        EXPECT_EQ(parsed.asksForVersion(), c.version);
        // Holds in the "--" case too: there "--help" is a file, and its handed-over form is no
        // longer that bare word.
        EXPECT_FALSE(parsed.toArguments().contains(QStringLiteral("--help")));
    }
}

TEST(OpenRequestHandler, MissingFilesAreNamedInOneAlertAndNeverInstalled)
{
    const QString home = TestEnvironment::home();
    touch(home + QStringLiteral("/Real.quorvane"));
    struct Case {
        int missing;
        QString title;
        QStringList lines; // the alert's lines, without the folder
    };
    // Up to five missing files are named in full. Above that the first five are named and the rest
    // counted: 10000 - 5 gives "and 9995 more". With none missing there is no alert.
    const Case cases[] = {
        {0, QString(), {}},
        {1, "The file to open could not be found.", {"0.quorvane"}},
        {5,
         "5 files to open could not be found.",
         {"0.quorvane", "1.quorvane", "2.quorvane", "3.quorvane", "4.quorvane"}},
        {10000,
         "10000 files to open could not be found.",
         {"0.quorvane", "1.quorvane", "2.quorvane", "3.quorvane", "4.quorvane", "and 9995 more"}},
    };
    // The list of alerts grows over the whole run, so the loop compares with the count before each
    // case instead of expecting a fixed size.
    std::size_t alertsBefore = TestEnvironment::alerts().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        QStringList paths;
        for (int i = 0; i < c.missing; ++i)
            paths << home + QStringLiteral("/gone/%1.quorvane").arg(i);
        // The existing file sits among the missing ones, at index 2 when five are missing, so the
        // handler has to go on past a missing file to find it.
        paths.insert(paths.size() / 2, home + QStringLiteral("/Real.quorvane"));
        Recorder recorder;
        OpenRequestHandler handler;
        handler.setHooks(recorder.hooks());
        handler.openFiles(paths);
        ASSERT_EQ(recorder.batches.size(), 1);
        EXPECT_EQ(recorder.batches[0], QStringList{home + QStringLiteral("/Real.quorvane")});
        const auto& alerts = TestEnvironment::alerts();
        ASSERT_EQ(alerts.size(), alertsBefore + (c.missing ? 1 : 0));
        if (c.missing) {
            EXPECT_EQ(alerts.back().title, c.title);
            QStringList expected;
            // The lines in the table leave out the folder. The closing "and ... more" line is no
            // path and gets none.
            for (const QString& line : c.lines)
                expected << (line.startsWith(QLatin1String("and ")) ? line : home + QStringLiteral("/gone/") + line);
            EXPECT_EQ(alerts.back().text, expected.join(QLatin1Char('\n')));
        }
        alertsBefore = alerts.size();
    }
}

TEST(OpenRequestHandler, AMissingFileNamedToDisguiseItselfIsShownAsItIs)
{
    const QString home = TestEnvironment::home();
    const std::size_t alertsBefore = TestEnvironment::alerts().size();
    OpenRequestHandler handler;
    // U+202E turns the direction of the text after it, so the real ending could be misread, and a
    // raw line break would make one file look like two. The first becomes "[U+202E]" and the
    // second the symbol U+240A; the one real line break in the expected text parts the two files.
    handler.openFiles({home + QStringLiteral("/evil\u202Etxt.exe\u2066.quorvane"),
                       home + QStringLiteral("/two\nlines\u200F.quorvane")});
    ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
    EXPECT_EQ(TestEnvironment::alerts().back().text.toStdString(),
              (home + QStringLiteral("/evil[U+202E]txt.exe[U+2066].quorvane\n") + home +
               QStringLiteral("/two\u240Alines[U+200F].quorvane"))
                  .toStdString());
}

// A file gone before the running program saw it is told alike whether it came as an argument or from a
// file manager's "--run-action" (told once that request has had its answer), its line break shown.
TEST(OpenRequestHandler, AMissingFileHandedToRunActionIsToldAsAnOpenedOneIs)
{
    const QString gone = TestEnvironment::home() + QStringLiteral("/gone\nname.txt");
    const QString goneScript = TestEnvironment::home() + QStringLiteral("/also\ngone.quorvane");
    // A reference to the live list, so later alerts show through it without asking again.
    const auto& alerts = TestEnvironment::alerts();
    for (const QStringList& paths : {QStringList{gone}, QStringList{gone, goneScript}}) {
        SCOPED_TRACE(paths.size());
        const std::size_t before = alerts.size();
        // Gives the alert to compare with, at index before. The one from tellMissingFiles lands at
        // before + 1 and must have the same title and text.
        OpenRequestHandler().openFiles(paths);
        ASSERT_EQ(alerts.size(), before + 1);
        OpenRequestHandler::tellMissingFiles(paths);
        EXPECT_EQ(alerts.size(), before + 1) << "told before the request had its answer";
        // The alert can appear only once waiting lets events run, which is why the count was
        // checked unchanged right after the call.
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return alerts.size() == before + 2; }));
        EXPECT_EQ(alerts[before + 1].title, alerts[before].title);
        EXPECT_EQ(alerts[before + 1].text, alerts[before].text);
        EXPECT_TRUE(alerts.back().text.startsWith(TestEnvironment::home() + QStringLiteral("/gone\u240Aname.txt")))
            << alerts.back().text.toStdString();
    }
    // After the loop the last alert is the one for two paths, so its title counts both files, the
    // script as well as the text file.
    EXPECT_EQ(alerts.back().title, QStringLiteral("2 files to open could not be found."));
}

TEST(OpenRequestHandler, AddressesOfTheSchemeAskTheDownloader)
{
    QStringList log;
    Log::setSink([&](const QString& line) { log << line; });
    // An accepted name goes on with its percent signs as written, so "Resize%20Images" stays
    // encoded. One trailing slash and a doubled scheme are dropped. Refused are an empty name,
    // "..", an encoded slash or null character, a query, another scheme, a missing "//" and a name
    // of 101 letters.
    const struct {
        QString url;
        QStringList downloads;
        bool logged;
    } cases[] = {
        {"quorvane://Resize%20Images", {"Resize%20Images"}, false},
        {"quorvane://Resize%20Images/", {"Resize%20Images"}, false},
        {"quorvane://quorvane://Twice", {"Twice"}, false},
        {"quorvane://", {}, true},
        {"https://example.org/Resize", {}, true},
        // The scheme in any case; only a name the catalogue could hold goes on.
        {"QUORVANE://Resize", {"Resize"}, false},
        {"quorvane:Resize", {}, true},
        {"quorvane://..", {}, true},
        {"quorvane://a%2Fb", {}, true},
        {"quorvane://a%00b", {}, true},
        {"quorvane://Name?q", {}, true},
        {"quorvane://" + QString(101, QLatin1Char('n')), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        log.clear();
        Recorder recorder;
        OpenRequestHandler handler;
        handler.setHooks(recorder.hooks());
        const size_t alertsBefore = TestEnvironment::alerts().size();
        handler.handleURLEvent(c.url);
        // Looked at after the first call, because an accepted link is sent once more below and
        // would ask for its download again.
        EXPECT_EQ(recorder.downloads, c.downloads);
        EXPECT_EQ(log.contains(QStringLiteral("handleURLEvent received an invalid URL: ") + c.url), c.logged);
        EXPECT_TRUE(recorder.batches.isEmpty());
        // A link that can't be used is told, once however often it comes.
        handler.handleURLEvent(c.url);
        // After two calls with the same link the count has grown by one if the link was refused
        // and not at all if it was accepted.
        ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + (c.logged ? 1 : 0));
        if (c.logged) {
            EXPECT_EQ(TestEnvironment::alerts().back().title, QStringLiteral("The link can't be used"));
            // The longest link in the table has 11 + 101 = 112 characters, so the first 200 are
            // the whole link in these cases.
            EXPECT_TRUE(TestEnvironment::alerts().back().text.contains(c.url.left(200)))
                << TestEnvironment::alerts().back().text.toStdString();
        }
    }
    // What would not show is shown as names are, so the link reads as what it is.
    OpenRequestHandler handler;
    handler.handleURLEvent(QStringLiteral("quorvane://a\nb\u202Ec"));
    EXPECT_TRUE(TestEnvironment::alerts().back().text.contains(QStringLiteral("\"quorvane://a\u240Ab[U+202E]c\"")))
        << TestEnvironment::alerts().back().text.toStdString();
}

TEST(OpenRequestHandler, NamesShowTheSameInTheLogInAlertsAndInLists)
{
    const QString home = TestEnvironment::home();
    // Three rules meet here. Control characters become their symbols: 0x1B turns into U+241B and
    // 0x07 into U+2407, while U+0085 and U+2028 both become the newline symbol U+2424. Direction
    // marks and hidden characters are written out as "[U+....]". Accents, Hebrew letters and the
    // joiner U+200D inside an emoji stay, since ordinary names need them.
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {"plain.quorvane", "plain.quorvane"},
        {"evil\u202Etxt.exe", "evil[U+202E]txt.exe"},
        {"\u202A\u202B\u202C\u202D.x", "[U+202A][U+202B][U+202C][U+202D].x"},
        {"\u2066a\u2067b\u2068c\u2069", "[U+2066]a[U+2067]b[U+2068]c[U+2069]"},
        {"rtl\u200Fmark\u061C", "rtl[U+200F]mark[U+061C]"},
        {"zero\u200Bwidth\uFEFF", "zero[U+200B]width[U+FEFF]"},
        {"esc\x1b[31m\rbell\a", "esc\u241B[31m\u240Dbell\u2407"},
        {"c1\u0085sep\u2028", "c1\u2424sep\u2424"},
        {"caf\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600\u200D\U0001F4BB",
         "caf\u00e9 \u05e9\u05dc\u05d5\u05dd \U0001F600\u200D\U0001F4BB"},
    };
    QStringList log;
    Log::setSink([&](const QString& line) { log << line; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(VisibleNames::oneLine(c.name), c.shown);
        // The raw name goes in and the sink must get the shown form, so the log does the replacing
        // and callers need not.
        Log::warning(c.name);
        ASSERT_FALSE(log.isEmpty());
        // Read before the handler is used, because the refused link further down writes a log line
        // of its own.
        EXPECT_EQ(log.back(), c.shown);

        OpenRequestHandler handler;
        // Nothing exists in this folder, so the name comes back in the alert for a missing file.
        handler.openFiles({home + QStringLiteral("/gone/") + c.name});
        EXPECT_EQ(TestEnvironment::alerts().back().text, home + QStringLiteral("/gone/") + c.shown);
        // A query makes any link one that can't be used.
        handler.handleURLEvent(QStringLiteral("quorvane://") + c.name + QStringLiteral("?"));
        EXPECT_TRUE(TestEnvironment::alerts().back().text.contains(QStringLiteral("\"quorvane://") + c.shown + "?\""))
            << TestEnvironment::alerts().back().text.toStdString();
    }
    // The sink refers to the local list and is taken away before that list goes out of scope.
    Log::setSink(nullptr);
}

TEST(OpenRequestHandler, OpenedActionDocumentsAreInstalledInOneBatch)
{
    const QString home = TestEnvironment::home();
    QDir().mkpath(home + QStringLiteral("/One.qvbundle"));
    QDir().mkpath(home + QStringLiteral("/Two.QVBUNDLE"));
    QDir().mkpath(home + QStringLiteral("/Folder.quorvane"));
    touch(home + QStringLiteral("/Zipped.qvbundle"));
    touch(home + QStringLiteral("/Script.quorvane"));
    touch(home + QStringLiteral("/notes.txt"));

    // The suffix is compared without regard to case, then file or folder decides: a "qvbundle"
    // folder is a bundle and a file of that name a zipped one. A script has to be a file, so
    // "Folder.quorvane" counts as Other.
    const struct {
        QString name;
        OpenRequestHandler::DocumentKind kind;
    } kinds[] = {
        {"One.qvbundle", OpenRequestHandler::DocumentKind::Bundle},
        {"Two.QVBUNDLE", OpenRequestHandler::DocumentKind::Bundle},
        {"Zipped.qvbundle", OpenRequestHandler::DocumentKind::ZippedBundle},
        {"Script.quorvane", OpenRequestHandler::DocumentKind::Script},
        {"Folder.quorvane", OpenRequestHandler::DocumentKind::Other},
        {"notes.txt", OpenRequestHandler::DocumentKind::Other},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(OpenRequestHandler::documentKind(home + QLatin1Char('/') + k.name), k.kind) << k.name.toStdString();

    Recorder recorder;
    OpenRequestHandler handler;
    handler.setHooks(recorder.hooks());
    // The text file stands between the two bundles: it must drop out without splitting the batch
    // or changing the order of the rest.
    handler.openFiles({home + "/One.qvbundle", home + "/notes.txt", home + "/Two.QVBUNDLE"});
    ASSERT_EQ(recorder.batches.size(), 1);
    EXPECT_EQ(recorder.batches[0], (QStringList{home + "/One.qvbundle", home + "/Two.QVBUNDLE"}));

    // Nothing installable makes no batch; a single file still answers yes.
    EXPECT_TRUE(handler.openFile(home + "/notes.txt"));
    // Still the one batch from before; the text file got its yes without an empty batch being
    // sent.
    EXPECT_EQ(recorder.batches.size(), 1);
    EXPECT_TRUE(handler.openFile(home + "/Script.quorvane"));
    ASSERT_EQ(recorder.batches.size(), 2);
    EXPECT_EQ(recorder.batches[1], QStringList{home + "/Script.quorvane"});
}

TEST(OpenRequestHandler, ASecondLaunchReachesTheRunningProgram)
{
    // The whole road of a second launch: its command line, read in its own folder, handed over and
    // carried out by the running one.
    const QString runtime = TestEnvironment::home() + QStringLiteral("/runtime");
    const QString elsewhere = TestEnvironment::home() + QStringLiteral("/Downloads");
    QDir().mkpath(elsewhere + QStringLiteral("/New.qvbundle"));

    Recorder recorder;
    OpenRequestHandler handler;
    handler.setHooks(recorder.hooks());
    // Both instances are given the same name and runtime folder, which is how the second one finds
    // the first. This one must be started first to become the primary.
    SingleInstance running(QStringLiteral("quorvane"), runtime);
    ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
    QObject::connect(&running, &SingleInstance::argumentsReceived, [&](const QStringList& arguments) {
        // Reading in "/" does no harm, since the second launch made its paths absolute before
        // handing them over.
        handler.handleLaunchArguments(LaunchArguments::parse(arguments, QStringLiteral("/")));
    });

    // "New.qvbundle" is relative to the second launch's folder, which the running program doesn't
    // know, so it has to be resolved here.
    const LaunchArguments second = LaunchArguments::parse(
        {QStringLiteral("New.qvbundle"), QStringLiteral("quorvane://Resize%20Images"), QStringLiteral("--toggle-grid")},
        elsewhere);
    SingleInstance secondLaunch(QStringLiteral("quorvane"), runtime);
    ASSERT_EQ(secondLaunch.start(second.toArguments()), SingleInstance::Role::Forwarded);

    // The arguments arrive while events are processed, so the test waits for the toggle, the last
    // of the three. The download and the batch must be there by then.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return recorder.toggles == 1; }));
    EXPECT_EQ(recorder.downloads, QStringList{QStringLiteral("Resize%20Images")});
    ASSERT_EQ(recorder.batches.size(), 1);
    EXPECT_EQ(recorder.batches[0], QStringList{elsewhere + QStringLiteral("/New.qvbundle")});
}

TEST(LaunchArguments, NamesThatAreNotValidTextKeepEveryByteOnTheirWay)
{
    // The byte 0xE9 is "é" in Latin-1, but standing alone it is not valid UTF-8, so a plain
    // conversion to text would lose it.
    const QByteArray latin = QByteArrayLiteral("Caf\xe9");
    const QByteArray cwd = QFile::encodeName(TestEnvironment::home());
    // The ".." case shows that dots are resolved on the bytes. In the last case "%41" belongs to
    // the file's name and must not turn into "A" when the path travels as a percent-encoded
    // address.
    const struct {
        QByteArray argument;
        QByteArray workingDirectory;
        QByteArray path; // empty: the argument stays text
    } cases[] = {
        {"--toggle-grid", cwd, {}},
        {"Plain.quorvane", cwd, {}},
        {"/tmp/" + latin + ".quorvane", cwd, "/tmp/" + latin + ".quorvane"},
        {latin + "/../" + latin + ".qvbundle", cwd, cwd + "/" + latin + ".qvbundle"},
        // A readable name in a folder whose name is not.
        {"Plain.quorvane", "/tmp/" + latin, "/tmp/" + latin + "/Plain.quorvane"},
        {"/tmp/%41\xff.quorvane", cwd, "/tmp/%41\xff.quorvane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        // Takes the raw bytes of the argument and of the folder. An argument whose full path is
        // valid text comes back unchanged, the others as an address that carries the bytes.
        const QString text = UndecodableNames::argumentText(c.argument, c.workingDirectory);
        const LaunchArguments parsed = LaunchArguments::parse({text}, TestEnvironment::home());
        ASSERT_EQ(parsed.items().size(), 1);
        // Such an argument needs no address, so being left as it was is all there is to check.
        if (c.path.isEmpty()) {
            EXPECT_EQ(text, QString::fromUtf8(c.argument));
            continue;
        }
        EXPECT_EQ(parsed.items()[0].kind, Kind::File);
        EXPECT_EQ(UndecodableNames::pathOfAddress(parsed.items()[0].value), c.path);
        // Handed to the running program and read there, in another folder.
        const LaunchArguments handedOver = LaunchArguments::parse(parsed.toArguments(), QStringLiteral("/"));
        EXPECT_EQ(handedOver.items(), parsed.items());
    }
    // As a file manager writes it.
    const LaunchArguments fromFileManager =
        LaunchArguments::parse({QStringLiteral("file://localhost/tmp/Caf%E9.quorvane")}, QStringLiteral("/"));
    ASSERT_EQ(fromFileManager.files().size(), 1);
    // "%E9" stands for the single byte 0xE9, so the path must equal the one built from raw bytes,
    // with the host "localhost" left out.
    EXPECT_EQ(UndecodableNames::pathOfAddress(fromFileManager.files()[0]), "/tmp/" + latin + ".quorvane");
}

TEST(OpenRequestHandler, AnActionWhoseNameIsNotValidTextIsInstalledFromAReadableCopy)
{
    // Copies left by an earlier run are cleared, so that what is found later comes from this test.
    UndecodableNames::removeCopies();
    const QByteArray home = QFile::encodeName(TestEnvironment::home());
    const QByteArray bundle = home + "/Caf\xe9.qvbundle";
    // Made with the system call, which takes the bytes as they are; a path held as a QString could
    // not carry 0xE9.
    ASSERT_EQ(::mkdir(bundle.constData(), 0755), 0);
    const QByteArray script = "#!/usr/bin/env ruby\nputs 'hi'\n";
    {
        // The folder's own name can't be written as text: the file is made through its bytes.
        QFile file;
        const int fd = ::open((bundle + "/action.rb").constData(), O_WRONLY | O_CREAT, 0755);
        ASSERT_GE(fd, 0);
        // The file object takes over the descriptor, so leaving the scope writes out the script
        // and closes it before the bundle is copied.
        ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.write(script);
    }
    ASSERT_EQ(::mkdir((bundle + "/r\xf6h").constData(), 0755), 0);
    // The target is relative, so a faithful copy of the link leads to the script inside the copy
    // and not back to the source.
    ASSERT_EQ(::symlink("action.rb", (bundle + "/link").constData()), 0);
    const int notes = ::open((home + "/Notes \xff.txt").constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(notes, 0);
    ::close(notes);

    Recorder recorder;
    OpenRequestHandler handler;
    handler.setHooks(recorder.hooks());
    const std::size_t alertsBefore = TestEnvironment::alerts().size();
    // Three kinds of names at once: a bundle to install, an existing file that is no action, and a
    // missing one. They must give one batch with one path and one alert, about the missing file.
    handler.openFiles({UndecodableNames::addressOf(bundle), UndecodableNames::addressOf(home + "/Notes \xff.txt"),
                       UndecodableNames::addressOf(home + "/Gone \xff.quorvane")});

    ASSERT_EQ(recorder.batches.size(), 1);
    ASSERT_EQ(recorder.batches[0].size(), 1);
    const QString copy = recorder.batches[0][0];
    EXPECT_TRUE(copy.startsWith(UndecodableNames::copiesDirectory() + QLatin1Char('/')));
    // The copy's name has to be valid text, so the byte 0xE9 is replaced by U+FFFD and the suffix
    // that marks a bundle is kept.
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("Caf\uFFFD.qvbundle"));
    QFile copied(copy + QStringLiteral("/action.rb"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), script);
    // The script was made with mode 0755, and the copy has to stay executable.
    EXPECT_TRUE(QFileInfo(copied).isExecutable());
    EXPECT_EQ(QFileInfo(copy + QStringLiteral("/link")).symLinkTarget(), copy + QStringLiteral("/action.rb"));
    struct stat st;
    // Checked with the system call on bytes, because this inner name still can't be written as
    // text. Just the outermost name is made readable.
    EXPECT_EQ(::lstat((QFile::encodeName(copy) + "/r\xf6h").constData(), &st), 0) << "inner names keep their bytes";

    // The missing one is named as the user would read it.
    ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
    EXPECT_EQ(TestEnvironment::alerts().back().text, TestEnvironment::home() + QStringLiteral("/Gone \uFFFD.quorvane"));

    // In the program's cache folder, in a folder it marked as its own.
    EXPECT_TRUE(copy.startsWith(DirectoryLocations::cacheDirectory() + QStringLiteral("/Opened Files/")));
    // The mark lies beside the copy, in the folder that holds it, and so does not become part of
    // the installed bundle.
    EXPECT_TRUE(QFileInfo(QFileInfo(copy).path() + QLatin1Char('/') + Leftovers::MarkFileName).isFile());

    // The next launch clears what this one copied, and what versions before made where they kept copies.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Rebuilds by hand the folder layout that earlier versions left in the general cache folder.
    TestEnvironment::writeFile(cache + QStringLiteral("/Quorvane/Opened Files/1234/Old.quorvane"), script);
    UndecodableNames::removeCopies();
    EXPECT_FALSE(QFileInfo::exists(UndecodableNames::copiesDirectory()));
    // The parent folder goes as well, since nothing else was in it.
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/Quorvane")));
    // The earlier folder stays while something else is in it.
    TestEnvironment::writeFile(cache + QStringLiteral("/Quorvane/Opened Files/1234/Old.quorvane"), script);
    TestEnvironment::writeFile(cache + QStringLiteral("/Quorvane/other"), "kept");
    UndecodableNames::removeCopies();
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/Quorvane/Opened Files")));
    EXPECT_TRUE(QFileInfo::exists(cache + QStringLiteral("/Quorvane/other")));
    // The sources have undecodable names too, so they are removed through a helper that takes the
    // path as bytes.
    EXPECT_TRUE(Leftovers::removeTree(bundle));
    EXPECT_TRUE(Leftovers::removeTree(home + "/Notes \xff.txt"));
}

// Files handed over for an action to run on: those whose names are not valid text are named in one
// alert as the user reads them and go no further; the others go on in their order.
TEST(OpenRequestHandler, FilesForAnActionWhoseNamesAreNotValidTextAreNamedInAnAlert)
{
    const QByteArray home = QFile::encodeName(TestEnvironment::home());
    const QString plain = TestEnvironment::home() + QStringLiteral("/plain.txt");
    // The same kind of name as a file manager sends it, with the byte 0xFF percent-encoded. Both
    // forms have to be recognised and counted together.
    const QString fromFileManager = QStringLiteral("file://") + QString::fromLatin1(home) + QStringLiteral("/b%FF.txt");
    const std::size_t alertsBefore = TestEnvironment::alerts().size();
    // The filtered list is returned at once and holds just the readable path, while the alert may
    // come later, hence the wait below.
    EXPECT_EQ(OpenRequestHandler::withoutUndecodableNames(
                  {UndecodableNames::addressOf(home + "/Caf\xe9.txt"), plain, fromFileManager}),
              QStringList{plain});
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return TestEnvironment::alerts().size() > alertsBefore; }));
    ASSERT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
    const TestEnvironment::ShownAlert& alert = TestEnvironment::alerts().back();
    EXPECT_EQ(alert.title, QStringLiteral("The names of 2 files are not valid text, so no action can run on them."));
    EXPECT_EQ(alert.text, TestEnvironment::home() + QStringLiteral("/Caf\uFFFD.txt\n") + TestEnvironment::home() +
                              QStringLiteral("/b\uFFFD.txt"));

    // Names that are text go on without a word.
    EXPECT_EQ(OpenRequestHandler::withoutUndecodableNames({plain}), QStringList{plain});
    // Gives an alert that was put off the chance to appear; without this the count could look
    // unchanged merely because it was read too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(TestEnvironment::alerts().size(), alertsBefore + 1);
}
