// The desktop's ways to the program end to end: a link opened with xdg-open, the file managers'
// context-menu action, and the program installed into a prefix and started by the session bus.
#include "EndToEndSupport.h"

#include "DefaultApplication.h"
#include "LoginItem.h"

#include <QDirIterator>
#include <QMap>
#include <QRegularExpression>

#include <csignal>

namespace {
// A word as a POSIX shell reads it back: in single quotes.
QString shellQuoted(const QString& word)
{
    return QLatin1Char('\'') + QString(word).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// The shipped file manager's action, its profile and the command of the profile.
const QString FileManagerAction = QStringLiteral("file-manager/quorvane-run-action.desktop");
const QString ActionProfile = QStringLiteral("X-Action-Profile chosen-items");

// The action's command as the file manager runs it on `files`: each file quoted for the shell in
// place of "%F", the whole read as a shell reads it. `program` (when given) stands for the first word.
QStringList fileManagerCommand(const QString& actionFile, const QString& program, const QStringList& files)
{
    QString exec = DefaultApplication::desktopEntryValue(actionFile, QStringLiteral("Exec"), ActionProfile);
    if (!program.isEmpty())
        exec = shellQuoted(program) + exec.mid(exec.indexOf(QLatin1Char(' ')));
    QStringList quoted;
    for (const QString& file : files)
        quoted << shellQuoted(file);
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), exec.replace(QLatin1String("%F"), quoted.join(u' '))};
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
        [&] {
            return TestEnvironment::readFile(cache).contains("x-scheme-handler/quorvane=quorvane-link-handler.desktop");
        },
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

TEST_F(DesktopEndToEndTest, TheFileManagersActionOpensTheGridForTwoFilesAndAServicesKeyRunsTheTileOnBoth)
{
    const QStringList files = {TestEnvironment::home() + QStringLiteral("/First Item.txt"),
                               TestEnvironment::home() + QStringLiteral("/It's the second.txt")};
    for (const QString& file : files)
        TestEnvironment::writeFile(file, "chosen in a file manager\n");
    const qint64 id = storeFixtureTile(QStringLiteral("Marker Files.quorvane"), QStringLiteral("Marker Files"));
    ASSERT_GT(id, 0);
    const QString key = GridDatabase::sharedGridDatabase().getGridActionWithId(id)->servicesKey();
    ASSERT_EQ(key.size(), 1);
    GridDatabase::resetSharedGridDatabase();

    // A context-menu action for any selection, which names no type of the desktop's.
    const QString entry = BundleLocator::pathForResource(FileManagerAction);
    EXPECT_EQ(DefaultApplication::desktopEntryValue(entry, QStringLiteral("Type")), QStringLiteral("Action"));
    EXPECT_EQ(DefaultApplication::desktopEntryValue(entry, QStringLiteral("Name")),
              QStringLiteral("Choose Quorvane Action"));
    EXPECT_TRUE(DefaultApplication::desktopEntryValue(entry, QStringLiteral("MimeType")).isNull());
    EXPECT_EQ(DefaultApplication::desktopEntryValue(entry, QStringLiteral("MimeTypes"), ActionProfile),
              QStringLiteral("all/all;"));
    const QStringList command = fileManagerCommand(entry, binPath(QStringLiteral("quorvane")), files);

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
    EXPECT_EQ(runWith(environment,
                      {QStringLiteral("desktop-file-validate"), applications + QStringLiteral("/quorvane.desktop")},
                      &output, StepTimeoutMs),
              0)
        << output.toStdString();
    EXPECT_EQ(
        DefaultApplication::commandForFile(applications + QStringLiteral("/quorvane.desktop"), QStringLiteral("/x"))
            .value(0),
        prefix + QStringLiteral("/bin/quorvane"));
    // The file managers' context-menu actions, each where its file manager reads them, name the program.
    const QString action = prefix + QStringLiteral("/share/file-manager/actions/quorvane-run-action.desktop");
    EXPECT_EQ(DefaultApplication::desktopEntryValue(action, QStringLiteral("Exec"), ActionProfile),
              prefix + QStringLiteral("/bin/quorvane --run-action %F"));
    EXPECT_EQ(DefaultApplication::desktopEntryValue(prefix + QStringLiteral("/share/nemo/actions/"
                                                                            "quorvane-run-action.nemo_action"),
                                                    QStringLiteral("Exec"), QStringLiteral("Nemo Action")),
              prefix + QStringLiteral("/bin/quorvane --run-action %F"));
    EXPECT_EQ(DefaultApplication::desktopEntryValue(
                  prefix + QStringLiteral("/share/kio/servicemenus/quorvane-run-action-servicemenu.desktop"),
                  QStringLiteral("Exec"), QStringLiteral("Desktop Action chooseQuorvaneAction")),
              prefix + QStringLiteral("/bin/quorvane --run-action %F"));
    runWith(environment,
            {QStringLiteral("xdg-mime"), QStringLiteral("query"), QStringLiteral("default"),
             QStringLiteral("x-scheme-handler/quorvane")},
            &output, StepTimeoutMs);
    EXPECT_EQ(output.trimmed(), QByteArray("quorvane.desktop"));
    // The MIME database there knows the action files by their names.
    EXPECT_TRUE(TestEnvironment::readFile(prefix + QStringLiteral("/share/mime/globs"))
                    .contains("application/x-quorvane-script:*.quorvane"));

    // A Copy Files tile whose folder already holds an item of the first name: Overask asks.
    const QString chosen = TestEnvironment::home() + QStringLiteral("/Report.txt");
    const QString second = TestEnvironment::home() + QStringLiteral("/Notes.txt");
    const QString destination = TestEnvironment::home() + QStringLiteral("/Destination");
    TestEnvironment::writeFile(chosen, "the new report\n");
    TestEnvironment::writeFile(second, "the notes\n");
    TestEnvironment::writeFile(destination + QStringLiteral("/Report.txt"), "the old report\n");
    const qint64 id = storeTile(QStringLiteral("Copy Files"), {{QStringLiteral("path"), destination}});
    ASSERT_GT(id, 0);
    const QString key = GridDatabase::sharedGridDatabase().getGridActionWithId(id)->servicesKey();
    ASSERT_EQ(key.size(), 1);
    GridDatabase::resetSharedGridDatabase();

    // A session bus of its own, which knows the prefix's activation file; nothing of Quorvane runs.
    // Like the suite's other buses it reads no service folder of the machine's, so that nothing of the
    // desktop's (a file manager, a notification daemon) is started on it.
    // The later start has seen the what's-new page, so the grid is all it shows.
    markUpdatesSeen();
    const QString busConfig = TestEnvironment::home() + QStringLiteral("/session-bus.conf");
    TestEnvironment::writeFile(
        busConfig, QStringLiteral("<busconfig><include>%1</include><servicedir>%2</servicedir></busconfig>\n")
                       .arg((TestEnvironment::sourcePath() + QStringLiteral("/tests/bus/session.conf")).toHtmlEscaped(),
                            (prefix + QStringLiteral("/share/dbus-1/services")).toHtmlEscaped())
                       .toUtf8());
    auto daemon = std::make_unique<QProcess>();
    daemon->setProcessEnvironment(environment);
    daemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + busConfig,
                                                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QProcess& bus = *daemon;
    m_processes.push_back(std::move(daemon));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return bus.canReadLine(); }, StepTimeoutMs));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

    // The pcmanfm action as the file manager runs it on the two chosen files; the one Overask asks about
    // comes last, so that it asks about that one alone.
    const QStringList command = fileManagerCommand(action, QString(), {second, chosen});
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
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return TestEnvironment::readFile(destination + QStringLiteral("/Notes.txt")) == "the notes\n"; },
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

// `make install` beside a file manager and a text editor that the system has: what the desktop opens
// folders, text and other files with stays as it was, through the install and the uninstall, for a
// user install and for one whose folder comes before the system's.
TEST_F(InstallEndToEndTest, TheInstallChangesNoTypesDefaultAndLeavesTheBuildFolderAsItWas)
{
    const QString script = TestEnvironment::sourcePath() + QStringLiteral("/scripts/install.sh");
    const QString system = TestEnvironment::home() + QStringLiteral("/system/share");
    TestEnvironment::writeFile(system + QStringLiteral("/applications/stand-in-file-manager.desktop"),
                               "[Desktop Entry]\nType=Application\nName=Files\nExec=true %U\n"
                               "MimeType=inode/directory;\n");
    TestEnvironment::writeFile(system + QStringLiteral("/applications/stand-in-text-editor.desktop"),
                               "[Desktop Entry]\nType=Application\nName=Editor\nExec=true %F\n"
                               "MimeType=text/plain;application/octet-stream;\n");
    QByteArray output;
    ASSERT_EQ(run(QStringLiteral("update-desktop-database"), {system + QStringLiteral("/applications")}, &output), 0)
        << output.toStdString();
    const QStringList ownTypes = {QStringLiteral("x-scheme-handler/quorvane"),
                                  QStringLiteral("application/x-quorvane-script"),
                                  QStringLiteral("application/x-quorvane-bundle")};

    // Every file of the build folder but what tests running beside this one write there (an install
    // of theirs has its list of files there for a moment).
    const auto buildFiles = [] {
        QStringList files;
        for (const QString& file : filesBelow(TestEnvironment::buildPath())) {
            if (!file.startsWith(QLatin1String("screenshots/")) && !file.startsWith(QLatin1String("Testing/")) &&
                file != QLatin1String("install_manifest.txt"))
                files << file;
        }
        return files;
    };
    const QStringList buildBefore = buildFiles();

    const struct {
        const char* what;
        bool userInstall;
    } cases[] = {{"a user install", true}, {"an install whose folder comes before the system's", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString prefix =
            TestEnvironment::home() + (c.userInstall ? QStringLiteral("/user/.local") : QStringLiteral("/usr-local"));
        QProcessEnvironment environment = m_environment;
        if (c.userInstall) {
            environment.insert(QStringLiteral("XDG_DATA_HOME"), prefix + QStringLiteral("/share"));
            environment.insert(QStringLiteral("XDG_DATA_DIRS"), system);
        } else {
            environment.insert(QStringLiteral("XDG_DATA_DIRS"), prefix + QStringLiteral("/share:") + system);
        }
        // What xdg-mime answers for the three types and every type the installed entries name.
        QStringList types = {QStringLiteral("inode/directory"), QStringLiteral("text/plain"),
                             QStringLiteral("application/octet-stream")};
        const auto defaults = [&] {
            QMap<QString, QString> answers;
            for (const QString& type : types) {
                QByteArray answer;
                runWith(environment,
                        {QStringLiteral("xdg-mime"), QStringLiteral("query"), QStringLiteral("default"), type}, &answer,
                        StepTimeoutMs);
                answers.insert(type, QString::fromUtf8(answer).trimmed());
            }
            return answers;
        };
        const QMap<QString, QString> before = defaults();
        EXPECT_EQ(before.value(QStringLiteral("inode/directory")), QStringLiteral("stand-in-file-manager.desktop"));
        EXPECT_EQ(before.value(QStringLiteral("text/plain")), QStringLiteral("stand-in-text-editor.desktop"));

        ASSERT_EQ(runWith(environment, {script, QStringLiteral("install"), TestEnvironment::buildPath(), prefix},
                          &output, 240000),
                  0)
            << output.toStdString();
        QDirIterator entries(prefix + QStringLiteral("/share/applications"), {QStringLiteral("*.desktop")},
                             QDir::Files);
        while (entries.hasNext()) {
            for (const QString& type : DefaultApplication::desktopEntryValue(entries.next(), QStringLiteral("MimeType"))
                                           .split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                if (!ownTypes.contains(type) && !types.contains(type))
                    types << type;
            }
        }
        const QMap<QString, QString> installed = defaults();
        EXPECT_EQ(installed, before);
        // pcmanfm (libfm) and Caja read the action from "file-manager/actions" of the data folders.
        EXPECT_TRUE(
            QFileInfo::exists(prefix + QStringLiteral("/share/file-manager/actions/quorvane-run-action.desktop")));
        // The scripts folder only Nautilus's user's own data folder has.
        EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/share/nautilus/scripts/Choose Quorvane Action")).isExecutable(),
                  c.userInstall);

        ASSERT_EQ(runWith(environment, {script, QStringLiteral("uninstall"), TestEnvironment::buildPath(), prefix},
                          &output, StepTimeoutMs),
                  0)
            << output.toStdString();
        EXPECT_EQ(defaults(), before);
    }
    // The install staged its files outside the build folder, where nothing of it is left.
    QStringList added;
    for (const QString& file : buildFiles()) {
        if (!buildBefore.contains(file))
            added << file;
    }
    EXPECT_TRUE(added.isEmpty()) << added.join(u' ').toStdString();
}

// The login item a run of the program wrote goes with the uninstall of the program it starts; the
// user's own and one that starts another copy stay.
TEST_F(InstallEndToEndTest, TheUninstallRemovesTheProgramsOwnLoginItemThatStartsTheUninstalledProgram)
{
    const QString script = TestEnvironment::sourcePath() + QStringLiteral("/scripts/install.sh");
    const QString prefix = TestEnvironment::home() + QStringLiteral("/My Programs");
    const QString program = prefix + QStringLiteral("/bin/quorvane");
    QByteArray output;
    ASSERT_EQ(run(script, {QStringLiteral("install"), TestEnvironment::buildPath(), prefix}, &output, 240000), 0)
        << output.toStdString();
    // The uninstall names the folder through a link; the program names itself by its real path.
    const QString linked = TestEnvironment::home() + QStringLiteral("/Programs");
    ASSERT_TRUE(QFile::link(prefix, linked));
    const auto loginItem = [](const QString& executable) {
        return LoginItem(QStringLiteral("quorvane"), QStringLiteral("Quorvane"), executable);
    };
    const QByteArray usersEntry = "[Desktop Entry]\nType=Application\nName=Mine\nExec=\"" + program.toUtf8() + "\"\n";
    const struct {
        const char* what;
        QByteArray entry;
        bool removed;
    } cases[] = {
        {"the program's entry for the uninstalled program", loginItem(program).entryText().toUtf8(), true},
        {"the program's entry for the program through the link",
         loginItem(linked + QStringLiteral("/bin/quorvane")).entryText().toUtf8(), true},
        {"the program's entry for another copy", loginItem(QStringLiteral("/opt/other/quorvane")).entryText().toUtf8(),
         false},
        {"the user's own entry for the uninstalled program", usersEntry, false},
    };
    const QString entryPath = loginItem(program).entryPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestEnvironment::writeFile(entryPath, c.entry);
        ASSERT_EQ(
            run(script, {QStringLiteral("uninstall"), TestEnvironment::buildPath(), linked}, &output, StepTimeoutMs), 0)
            << output.toStdString();
        EXPECT_EQ(!QFileInfo::exists(entryPath), c.removed);
        if (!c.removed) {
            EXPECT_EQ(TestEnvironment::readFile(entryPath), c.entry);
        }
    }
}

// A new user's way: the program started from the build folder, then installed for the user alone and
// started from there, then uninstalled. The links and the login start follow the installed program, and
// the uninstall leaves no entry of the program's own that names it.
TEST_F(InstallEndToEndTest, LinksAndTheLoginItemFollowTheInstalledProgramAndGoWithItsUninstall)
{
    // The system's own applications only, as a desktop session lists them.
    m_environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/share"));
    const QString script = TestEnvironment::sourcePath() + QStringLiteral("/scripts/install.sh");
    const QString prefix = TestEnvironment::home() + QStringLiteral("/.local");
    const QString installed = prefix + QStringLiteral("/bin/quorvane");
    const QString applications = TestEnvironment::home() + QStringLiteral("/.local/share/applications");
    const QString linkHandler = applications + QStringLiteral("/quorvane-link-handler.desktop");
    const QString loginItem = TestEnvironment::home() + QStringLiteral("/.config/autostart/quorvane.desktop");
    const auto names = [](const QString& entry, const QString& program) {
        return DefaultApplication::commandForFile(entry, QString()).value(0) == program &&
               DefaultApplication::desktopEntryValue(entry, QStringLiteral("TryExec")) == program;
    };
    const auto quit = [](QProcess& program) {
        program.terminate();
        return program.waitForFinished(ExitTimeoutMs) && program.exitCode() == 0;
    };

    // The build folder's program registers the links and, on its first start, the login item.
    QProcess& build = startProgram();
    ASSERT_FALSE(HasFailure());
    const QString buildProgram = binPath(QStringLiteral("quorvane"));
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return names(linkHandler, buildProgram) && names(loginItem, buildProgram); }, StepTimeoutMs));
    ASSERT_TRUE(quit(build));

    QByteArray output;
    ASSERT_EQ(run(script, {QStringLiteral("install"), TestEnvironment::buildPath(), prefix}, &output, 240000), 0)
        << output.toStdString();
    markUpdatesSeen();
    QProcess& program = start(installed, {});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return names(linkHandler, installed) && names(loginItem, installed); },
                                           StartTimeoutMs))
        << TestEnvironment::readFile(linkHandler).toStdString() << TestEnvironment::readFile(loginItem).toStdString();
    ASSERT_TRUE(quit(program));

    // What a browser or xdg-open starts for a link.
    ASSERT_EQ(run(QStringLiteral("xdg-mime"),
                  {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/quorvane")},
                  &output),
              0);
    const QString handler = applications + QLatin1Char('/') + QString::fromUtf8(output.trimmed());
    EXPECT_TRUE(names(handler, installed)) << handler.toStdString() << "\n"
                                           << TestEnvironment::readFile(handler).toStdString();
    EXPECT_TRUE(names(loginItem, installed));

    ASSERT_EQ(run(script, {QStringLiteral("uninstall"), TestEnvironment::buildPath(), prefix}, &output, StepTimeoutMs),
              0)
        << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(installed));
    for (const QString& folder : {applications, QFileInfo(loginItem).absolutePath()}) {
        QDirIterator entries(folder, QDir::Files);
        while (entries.hasNext()) {
            const QString entry = entries.next();
            EXPECT_FALSE(TestEnvironment::readFile(entry).contains(installed.toUtf8())) << entry.toStdString();
        }
    }
    // The desktop's database names no entry that is gone.
    EXPECT_FALSE(TestEnvironment::readFile(applications + QStringLiteral("/mimeinfo.cache"))
                     .contains("quorvane-link-handler.desktop"));
}

// The install writes over, and the uninstall removes, only what an install wrote: a user's own file in
// its way stops it with the file's name, and a file the user changed after the install stays.
TEST_F(InstallEndToEndTest, TheInstallAndUninstallReplaceOrRemoveOnlyTheFilesTheInstallWrote)
{
    const QString script = TestEnvironment::sourcePath() + QStringLiteral("/scripts/install.sh");
    const QString prefix = TestEnvironment::home() + QStringLiteral("/.local");
    const QString launcher = prefix + QStringLiteral("/share/applications/quorvane.desktop");
    const QByteArray usersLauncher = "[Desktop Entry]\nType=Application\nName=My Quorvane\nExec=/opt/mine/quorvane\n";
    TestEnvironment::writeFile(launcher, usersLauncher);

    QByteArray output;
    EXPECT_NE(run(script, {QStringLiteral("install"), TestEnvironment::buildPath(), prefix}, &output, 240000), 0);
    EXPECT_TRUE(output.contains(launcher.toUtf8())) << output.toStdString();
    EXPECT_EQ(TestEnvironment::readFile(launcher), usersLauncher);
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/bin/quorvane")));

    // Moved away, the install goes through; a second install replaces its own files.
    ASSERT_TRUE(QFile::rename(launcher, launcher + QStringLiteral(".mine")));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(run(script, {QStringLiteral("install"), TestEnvironment::buildPath(), prefix}, &output, 240000), 0)
            << output.toStdString();
    }
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/bin/quorvane")).isExecutable());

    // The user changes one installed file; the uninstall removes the others and leaves that one.
    const QString nemoAction = prefix + QStringLiteral("/share/nemo/actions/quorvane-run-action.nemo_action");
    const QByteArray changed = TestEnvironment::readFile(nemoAction) + "Quote=changed by the user\n";
    TestEnvironment::writeFile(nemoAction, changed);
    ASSERT_EQ(run(script, {QStringLiteral("uninstall"), TestEnvironment::buildPath(), prefix}, &output, StepTimeoutMs),
              0)
        << output.toStdString();
    EXPECT_TRUE(output.contains(nemoAction.toUtf8())) << output.toStdString();
    EXPECT_EQ(TestEnvironment::readFile(nemoAction), changed);
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/bin/quorvane")));
    EXPECT_FALSE(QFileInfo::exists(launcher));
    EXPECT_EQ(TestEnvironment::readFile(launcher + QStringLiteral(".mine")), usersLauncher);
}
