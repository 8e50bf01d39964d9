// The desktop's ways to the program end to end: a link opened with xdg-open, the "Open With" entry's
// command, and the program installed into a prefix and started by the session bus.
#include "EndToEndSupport.h"

#include "DefaultApplication.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <csignal>

namespace {
// The command a desktop entry runs for the given files: its Exec words, the program replaced by
// `program` when given, "%F" by the files.
QStringList entryCommand(const QString& desktopFile, const QString& program, const QStringList& files)
{
    QStringList command;
    const QStringList words = DefaultApplication::desktopEntryValue(desktopFile, QStringLiteral("Exec"))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        if (word == QLatin1String("%F"))
            command << files;
        else
            command << word;
    }
    if (!program.isEmpty() && !command.isEmpty())
        command[0] = program;
    return command;
}

// The files below a folder, relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}
} // namespace

class DesktopEndToEndTest : public EndToEndTest {
protected:
    int runWith(const QProcessEnvironment& environment, const QStringList& command, QByteArray* output, int timeoutMs)
    {
        const QProcessEnvironment saved = m_environment;
        m_environment = environment;
        const int status = run(command.first(), command.mid(1), output, timeoutMs);
        m_environment = saved;
        return status;
    }
};

TEST_F(DesktopEndToEndTest, XdgOpenOfALinkInstallsTheCatalogueActionInTheProgramStartedFromTheBuildFolder)
{
    HttpServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
        BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
    UserDefaults::standard().setObject(server.baseUrl() + QStringLiteral("/catalogue/"),
                                       QStringLiteral("ActionCatalogueURL"));
    UserDefaults::standard().synchronize();
    serveCatalogueAction(server, QStringLiteral("Resize Images"));
    // The system's own applications only, as a desktop session lists them, without anything a
    // `make install` on this machine put into /usr/local.
    m_environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/share"));
    QByteArray handler;
    run(QStringLiteral("xdg-mime"),
        {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/quorvane")}, &handler);
    ASSERT_TRUE(handler.trimmed().isEmpty()) << "this machine has a handler installed: " << handler.toStdString();

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    // The launch registered the scheme in the user's own folder and refreshed the desktop database.
    const QString cache = TestEnvironment::home() + QStringLiteral("/.local/share/applications/mimeinfo.cache");
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return TestEnvironment::readFile(cache).contains("x-scheme-handler/quorvane=quorvane.desktop"); },
        StepTimeoutMs));

    QByteArray output;
    EXPECT_EQ(run(QStringLiteral("xdg-open"), {QStringLiteral("quorvane://Resize%20Images")}, &output, StartTimeoutMs),
              0)
        << output.toStdString();
    const QString installed =
        DirectoryLocations::userActionsDirectory() + QStringLiteral("/Resize Images.qvbundle/action.rb");
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return QFileInfo::exists(installed); }, StepTimeoutMs))
        << "the action was not installed";
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return windowGeometry(QStringLiteral("^Quorvane$")).has_value(); },
                                           StepTimeoutMs))
        << "no alert said that it was installed";
    screenshot(QStringLiteral("installed-from-xdg-open"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(DesktopEndToEndTest, TheOpenWithEntrysCommandOpensTheGridForTwoFilesAndAServicesKeyRunsTheTileOnBoth)
{
    const QStringList files = {TestEnvironment::home() + QStringLiteral("/First Item.txt"),
                               TestEnvironment::home() + QStringLiteral("/Second Item.txt")};
    for (const QString& file : files)
        TestEnvironment::writeFile(file, "chosen in a file manager\n");
    const qint64 id = storeFixtureTile(QStringLiteral("Marker Files.quorvane"), QStringLiteral("Marker Files"));
    ASSERT_GT(id, 0);
    const QString key = GridDatabase::sharedGridDatabase().getGridActionWithId(id)->servicesKey();
    ASSERT_EQ(key.size(), 1);
    GridDatabase::resetSharedGridDatabase();

    const QString entry = BundleLocator::pathForResource(QStringLiteral("quorvane-run-action.desktop"));
    EXPECT_EQ(DefaultApplication::desktopEntryValue(entry, QStringLiteral("Name")),
              QStringLiteral("Choose Quorvane Action"));
    EXPECT_EQ(DefaultApplication::desktopEntryValue(entry, QStringLiteral("NoDisplay")), QStringLiteral("true"));
    EXPECT_EQ(DefaultApplication::desktopEntryValue(entry, QStringLiteral("MimeType")),
              QStringLiteral("application/octet-stream;inode/directory;text/plain;"));
    const QStringList command = entryCommand(entry, binPath(QStringLiteral("quorvane")), files);

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    // The request goes through once the launch has offered the Services entries on the bus.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return run(command.first(), command.mid(1)) == 0; }, StartTimeoutMs));
    std::optional<QRect> grid;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs));
    // The open animation ends and the status line "Choose action for 2 items" slides in.
    ASSERT_TRUE(waitUntilStill(*grid));
    screenshot(QStringLiteral("choose-action-for-2-items"));

    xdotool({QStringLiteral("key"), key.toLower()});
    const QString expected = QStringLiteral("dragged\n%1\n%2\n").arg(files[0], files[1]);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readMarker() == expected; }, StepTimeoutMs))
        << readMarker().toStdString();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs));
    EXPECT_EQ(program.state(), QProcess::Running);
}

// `make install` into a prefix of the test's own: the desktop finds the installed entries there, the
// session bus starts the installed program for the "Open With" entry's command, and the installed
// program finds its resources and Overask.
class InstallEndToEndTest : public DesktopEndToEndTest {
protected:
    void TearDown() override
    {
        // The program the private bus started is no child of this test: it is stopped by its id.
        if (m_activatedPid > 0 && ::kill(pid_t(m_activatedPid), SIGTERM) == 0)
            TestEnvironment::waitUntil(
                [&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(m_activatedPid)); }, ExitTimeoutMs);
        DesktopEndToEndTest::TearDown();
    }

    qint64 m_activatedPid = 0;
};

TEST_F(InstallEndToEndTest, TheInstalledProgramIsFoundByTheDesktopStartedByTheBusAndFindsItsResourcesAndOverask)
{
    const QString prefix = TestEnvironment::home() + QStringLiteral("/prefix");
    const QString script = TestEnvironment::sourcePath() + QStringLiteral("/scripts/install.sh");
    QByteArray output;
    ASSERT_EQ(run(script, {QStringLiteral("install"), TestEnvironment::buildPath(), prefix}, &output, 240000), 0)
        << output.toStdString();

    // The resources are those the build staged, and nothing of the build's own files.
    QStringList staged;
    for (const QString& file : filesBelow(TestEnvironment::buildPath() + QStringLiteral("/resources"))) {
        if (!file.startsWith(QLatin1String("CMakeFiles/")) && file != QLatin1String("cmake_install.cmake") &&
            file != QLatin1String("CTestTestfile.cmake"))
            staged << file;
    }
    EXPECT_EQ(filesBelow(prefix + QStringLiteral("/share/quorvane")), staged);
    for (const QString& file : filesBelow(prefix)) {
        EXPECT_FALSE(file.contains(QLatin1String("CMakeFiles")) || file.endsWith(QLatin1String(".cmake")))
            << file.toStdString();
    }
    for (const QString& program : {QStringLiteral("quorvane"), QStringLiteral("overask")})
        EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/bin/") + program).isExecutable()) << program.toStdString();
    const QString service = prefix + QStringLiteral("/share/dbus-1/services/com.belmoxa.Quorvane3.service");
    EXPECT_EQ(TestEnvironment::readFile(service),
              "[D-BUS Service]\nName=com.belmoxa.Quorvane3\nExec=" + prefix.toUtf8() + "/bin/quorvane\n");
    EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/quorvane.svg")));

    // The XDG folders point at the prefix: the desktop's tools find the installed entries there.
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), prefix + QStringLiteral("/share:/usr/share"));
    const QString applications = prefix + QStringLiteral("/share/applications");
    for (const QString& entry : {QStringLiteral("quorvane.desktop"), QStringLiteral("quorvane-run-action.desktop")}) {
        EXPECT_EQ(runWith(environment,
                          {QStringLiteral("desktop-file-validate"), applications + QLatin1Char('/') + entry}, &output,
                          StepTimeoutMs),
                  0)
            << output.toStdString();
        EXPECT_EQ(
            DefaultApplication::commandForFile(applications + QLatin1Char('/') + entry, QStringLiteral("/x")).value(0),
            prefix + QStringLiteral("/bin/quorvane"));
    }
    runWith(environment,
            {QStringLiteral("xdg-mime"), QStringLiteral("query"), QStringLiteral("default"),
             QStringLiteral("x-scheme-handler/quorvane")},
            &output, StepTimeoutMs);
    EXPECT_EQ(output.trimmed(), QByteArray("quorvane.desktop"));
    // The MIME database there knows the action files by their names.
    EXPECT_TRUE(TestEnvironment::readFile(prefix + QStringLiteral("/share/mime/globs"))
                    .contains("application/x-quorvane-script:*.quorvane"));

    // A Copy Files tile whose folder already holds an item of the name: Overask asks.
    const QString chosen = TestEnvironment::home() + QStringLiteral("/Report.txt");
    const QString destination = TestEnvironment::home() + QStringLiteral("/Destination");
    TestEnvironment::writeFile(chosen, "the new report\n");
    TestEnvironment::writeFile(destination + QStringLiteral("/Report.txt"), "the old report\n");
    const qint64 id = storeTile(QStringLiteral("Copy Files"), {{QStringLiteral("path"), destination}});
    ASSERT_GT(id, 0);
    const QString key = GridDatabase::sharedGridDatabase().getGridActionWithId(id)->servicesKey();
    ASSERT_EQ(key.size(), 1);
    GridDatabase::resetSharedGridDatabase();

    // A session bus of its own, which knows the prefix's activation file; nothing of Quorvane runs.
    // The later start has seen the what's-new page, so the grid is all it shows.
    markUpdatesSeen();
    auto daemon = std::make_unique<QProcess>();
    daemon->setProcessEnvironment(environment);
    daemon->start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QProcess& bus = *daemon;
    m_processes.push_back(std::move(daemon));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return bus.canReadLine(); }, StepTimeoutMs));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

    const QStringList command =
        entryCommand(applications + QStringLiteral("/quorvane-run-action.desktop"), QString(), {chosen});
    EXPECT_EQ(runWith(environment, command, &output, StartTimeoutMs + StepTimeoutMs), 0) << output.toStdString();
    runWith(environment,
            {QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
             QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
             QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
             QStringLiteral("com.belmoxa.Quorvane3")},
            &output, StepTimeoutMs);
    m_activatedPid =
        QRegularExpression(QStringLiteral("uint32 (\\d+)")).match(QString::fromUtf8(output)).captured(1).toLongLong();
    ASSERT_GT(m_activatedPid, 0) << output.toStdString();
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(m_activatedPid)).canonicalFilePath(),
              QFileInfo(prefix + QStringLiteral("/bin/quorvane")).canonicalFilePath());

    // The grid with the shipped Copy Files action opens for the chosen file; its services key runs it.
    std::optional<QRect> grid;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs));
    ASSERT_TRUE(waitUntilStill(*grid));
    xdotool({QStringLiteral("key"), key.toLower()});
    std::optional<QRect> overask;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return (overask = windowGeometry(QStringLiteral("^Overask$"))).has_value(); }, StepTimeoutMs))
        << "Overask did not ask";
    screenshot(QStringLiteral("installed-overask"));
    const QByteArray ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^Overask$")});
    xdotool({QStringLiteral("windowfocus"), QString::fromUtf8(ids.split('\n').value(0).trimmed())});
    ASSERT_TRUE(
        TestEnvironment::waitUntil([&] { return hasKeyboardFocus(QStringLiteral("^Overask$")); }, StepTimeoutMs));
    // Replace is the first button in the window's focus order.
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return TestEnvironment::readFile(destination + QStringLiteral("/Report.txt")) == "the new report\n"; },
        StepTimeoutMs));

    // Uninstalling leaves only the databases the desktop's tools keep.
    ASSERT_EQ(::kill(pid_t(m_activatedPid), SIGTERM), 0);
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(m_activatedPid)); }, ExitTimeoutMs));
    m_activatedPid = 0;
    ASSERT_EQ(run(script, {QStringLiteral("uninstall"), TestEnvironment::buildPath(), prefix}, &output, StepTimeoutMs),
              0)
        << output.toStdString();
    for (const QString& file : filesBelow(prefix)) {
        EXPECT_TRUE(file.startsWith(QLatin1String("share/mime/")) ||
                    file == QLatin1String("share/applications/mimeinfo.cache"))
            << file.toStdString();
    }
}
