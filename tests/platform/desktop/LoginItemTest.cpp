/*
 * Checks the login entry that LoginItem keeps in the desktop's autostart folder. The tests work on
 * real files: they write, compare, replace and remove entries under the test's home, then let the
 * desktop's own tools validate one and start a program from it. An entry can belong to the program
 * or to the user, and much of the code checks that updating or switching touches the program's own
 * and leaves the user's as it is. Where several copies of the program share one entry, the last
 * test settles which copy it names.
 */
#include "LoginItem.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
// Gives an empty string both for an empty file and for one that can't be opened. The launcher test
// relies on this: until the started script has made its output, the line count is simply 0 and the
// wait goes on.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Leaves the file with read, write and execute for the owner and nothing for others. The result is
// false when the file can't be opened or its permissions can't be set, so callers wrap it in an
// assertion before they run the program.
bool writeExecutable(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    // Closing writes out QFile's buffer and gives up the write handle. Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

// Follows one entry through its whole life: absent, written, left alone when right, rewritten when
// wrong, validated and removed. Each step starts from the file the step before it left, so the
// order can't be changed freely.
TEST(LoginItem, EntryIsWrittenIntoTheAutostartFolderAndRemoved)
{
    const LoginItem item(QStringLiteral("quorvane"), QStringLiteral("Quorvane"), QStringLiteral("/usr/bin/quorvane"));
    const QString expected = TestEnvironment::home() + QStringLiteral("/.config/autostart/quorvane.desktop");
    EXPECT_EQ(item.entryPath(), expected);
    EXPECT_FALSE(item.isEnabled());

    QString error;
    ASSERT_TRUE(item.setEnabled(true, &error)) << error.toStdString();
    EXPECT_TRUE(item.isEnabled());
    // The line breaks on both sides make this match the whole line: an Exec with quotes or further
    // arguments would not pass.
    EXPECT_TRUE(readFile(expected).contains(QStringLiteral("\nExec=/usr/bin/quorvane\n")));
    // Switching on twice keeps one entry, and an entry as it should be is not written again.
    const auto inode = [&] {
        // Equal text would hide a file that was swapped for a new one of the same name; a changed
        // inode number shows it. A failed stat gives 0.
        struct stat info {};
        return ::stat(QFile::encodeName(expected).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const QString written = readFile(expected);
    const auto before = inode();
    ASSERT_TRUE(item.setEnabled(true));
    // The whole folder is listed rather than one path looked up, so a second entry under another
    // name would show as well.
    EXPECT_EQ(QDir(LoginItem::autostartDirectory()).entryList(QDir::Files), QStringList{"quorvane.desktop"});
    EXPECT_EQ(inode(), before);
    // One that differs is written anew.
    {
        // Opening with WriteOnly empties the file first, and the block's end closes it, so the
        // changed text is on disk before the next switch reads it.
        QFile changed(expected);
        ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
        // Each occurrence of the path is replaced and the rest stays, so the entry differs from
        // the wanted text in nothing but the program it names.
        changed.write(written.toUtf8().replace("/usr/bin/quorvane", "/opt/old/quorvane"));
    }
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_EQ(readFile(expected), written);

    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {expected});
    // False also when the tool could not be started, so the test needs desktop-file-validate to be
    // installed.
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();

    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(QFile::exists(expected));
    // Switching off what is off is no failure.
    EXPECT_TRUE(item.setEnabled(false));
}

// Two layers of escaping meet here. Inside quotes a special character gets a backslash, then the
// entry's value syntax doubles each backslash. So a$b first becomes "a\$b" and is stored as
// "a\\$b", and one backslash in the argument becomes two and then four. A percent sign is doubled
// instead and needs no quotes. An empty argument becomes a pair of quotes, as it would otherwise
// vanish from the command.
TEST(LoginItem, ExecArgumentsAreQuotedAndEscaped)
{
    const struct {
        QString argument;
        // The characters expected in the entry file itself. The C++ literals add a level of
        // escaping of their own: the eight backslashes of the backslash case are four in the file.
        QString exec;
    } cases[] = {
        {"/usr/bin/quorvane", "/usr/bin/quorvane"},
        {"/opt/My Apps/quorvane", "\"/opt/My Apps/quorvane\""},
        {"/opt/100%/quorvane", "/opt/100%%/quorvane"},
        {"/opt/a$b/quorvane", "\"/opt/a\\\\$b/quorvane\""},
        {"/opt/say \"hi\"", "\"/opt/say \\\\\"hi\\\\\"\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/tick`", "\"/opt/tick\\\\`\""},
        {"two\nlines", "\"two\\nlines\""},
        {"", "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginItem::execArgument(c.argument), c.exec) << c.argument.toStdString();
}

// Covers what the table of strings can't: that a launcher undoes the quoting the way execArgument
// applied it. The folder's name has a blank, a dollar sign, quotes and brackets, and the program's
// name has another blank.
TEST(LoginItem, TheDesktopStartsTheProgramOfAnEntryWithAnAwkwardPath)
{
    // A real launcher reads the entry back: the program and its arguments arrive unchanged.
    const QString folder = TestEnvironment::home() + QStringLiteral("/My $Apps \"x\" (1)");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/start me");
    const QString output = TestEnvironment::home() + QStringLiteral("/argv.txt");
    // The script writes its own path and then each argument on a line of its own, as printf
    // repeats its format for every argument. The output path sits in double quotes in the script,
    // so the home's path must hold nothing the shell expands there.
    ASSERT_TRUE(writeExecutable(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" + output.toUtf8() + "\"\n"));
    // Both arguments need treatment: the first has a blank and a percent sign, which would
    // otherwise be read as a field code, and the second has a backslash.
    const LoginItem item(QStringLiteral("quorvane"), QStringLiteral("Quorvane"), program,
                         {QStringLiteral("100% sure"), QStringLiteral("back\\slash")});
    ASSERT_TRUE(item.setEnabled(true));

    QProcess launcher;
    launcher.start(QStringLiteral("gio"), {QStringLiteral("launch"), item.entryPath()});
    ASSERT_TRUE(launcher.waitForFinished(30000));
    ASSERT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();
    // The launcher can end before the program it started has written anything. Waiting for three
    // line breaks, one for the path and two for the arguments, also keeps a half-written file from
    // being compared.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return readFile(output).count(QLatin1Char('\n')) == 3; }, 10000));
    EXPECT_EQ(readFile(output), program + QStringLiteral("\n100% sure\nback\\slash\n"));
}

// Puts an obstacle first at the folder's path and then at the entry's path, one for switching on
// and one for switching off.
TEST(LoginItem, FailuresAreReported)
{
    const LoginItem item(QStringLiteral("quorvane"), QStringLiteral("Quorvane"), QStringLiteral("/usr/bin/quorvane"));
    // A file where the autostart folder belongs: nothing can be written.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation));
    QFile blocker(LoginItem::autostartDirectory());
    // Creates an empty regular file at the folder's path. This fails if the autostart folder is
    // already there, so the test needs a home in which nothing has made it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(item.setEnabled(true, &error));
    EXPECT_FALSE(error.isEmpty());
    // The second half needs a real folder at this path, so the blocking file has to go first.
    ASSERT_TRUE(blocker.remove());

    // A folder where the entry belongs can't be removed as an entry.
    ASSERT_TRUE(QDir().mkpath(item.entryPath() + QStringLiteral("/inside")));
    // The folder has another one inside it, so neither removing it as a file nor removing it as an
    // empty folder could succeed.
    EXPECT_FALSE(item.setEnabled(false, &error));
}

// Ownership is decided by the entry's contents. The mark is enough even if Exec names another
// program. Without the mark, the text must have exactly the earlier form and its Exec must end in
// the program's name: one added Comment line, or a wrapper script in Exec, makes it the user's.
TEST(LoginItem, OnlyTheProgramsOwnEntryIsReplacedOrRemoved)
{
    const LoginItem item(QStringLiteral("quorvane"), QStringLiteral("Quorvane"), QStringLiteral("/usr/bin/quorvane"));
    // The unmarked text that still counts as the program's own. Two of the cases are made from it
    // by one change each, so editing it alters what they test.
    const QByteArray earlierForm = "[Desktop Entry]\nType=Application\nName=Quorvane\nExec=/old/build/bin/quorvane\n"
                                   "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    const struct {
        const char* what;
        QByteArray before;
        bool own;
    } cases[] = {
        {"the user's own launcher", "[Desktop Entry]\nType=Application\nName=Mine\nExec=/home/me/bin/quorvane -x\n",
         false},
        {"the user's launcher that looks like the program's but has no mark",
         earlierForm + "Comment=changed by the user\n", false},
        {"an entry of the earlier unmarked form", earlierForm, true},
        {"the user's entry of the earlier form for a wrapper of theirs",
         QByteArray(earlierForm).replace("/old/build/bin/quorvane", "/home/me/my-wrapper.sh"), false},
        {"a marked entry naming another program",
         "[Desktop Entry]\nType=Application\nName=Quorvane\nExec=/old/build/bin/quorvane\nX-Quorvane-Written=true\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(LoginItem::autostartDirectory()));
        TestEnvironment::writeFile(item.entryPath(), c.before);
        EXPECT_EQ(item.isOwnEntry(), c.own);

        QString error;
        // Success means that nothing went wrong, not that something was written: a user's entry
        // that is left alone gives true as well.
        EXPECT_TRUE(item.updateOwnEntry(&error)) << error.toStdString();
        EXPECT_EQ(TestEnvironment::readFile(item.entryPath()), c.own ? item.entryText().toUtf8() : c.before);
        // True for the user's entries too, because each of these starts at login already and so
        // the wish is met without writing.
        EXPECT_TRUE(item.setEnabled(true, &error)) << error.toStdString();
        EXPECT_EQ(TestEnvironment::readFile(item.entryPath()), c.own ? item.entryText().toUtf8() : c.before);

        // Switching off removes the program's own entry only; the user's stays and the failure is told.
        EXPECT_EQ(item.setEnabled(false, &error), c.own);
        if (c.own) {
            EXPECT_FALSE(QFile::exists(item.entryPath()));
        } else {
            EXPECT_EQ(TestEnvironment::readFile(item.entryPath()), c.before);
            // The message has to name the file, so that the user can find the entry that was not
            // removed.
            EXPECT_TRUE(error.contains(item.entryPath())) << error.toStdString();
        }
        // Clears a user's entry that stayed, so that the next case begins with an empty place. For
        // the program's own entry there is nothing left to remove.
        QFile::remove(item.entryPath());
    }

    // A link in the entry's place is nobody's entry of the program's: left, and what it points to too.
    const QString target = TestEnvironment::home() + QStringLiteral("/elsewhere.desktop");
    // The target carries the mark, so its text alone would make it the program's own. The entry
    // must be refused because it is a link.
    TestEnvironment::writeFile(target, "[Desktop Entry]\nX-Quorvane-Written=true\nExec=/x\n");
    ASSERT_TRUE(QFile::link(target, item.entryPath()));
    EXPECT_FALSE(item.isOwnEntry());
    EXPECT_TRUE(item.updateOwnEntry());
    EXPECT_FALSE(item.setEnabled(false));
    EXPECT_TRUE(QFileInfo(item.entryPath()).isSymLink());
    EXPECT_EQ(TestEnvironment::readFile(target), QByteArray("[Desktop Entry]\nX-Quorvane-Written=true\nExec=/x\n"));
    // With nothing there, an update writes nothing.
    ASSERT_TRUE(QFile::remove(item.entryPath()));
    EXPECT_TRUE(item.updateOwnEntry());
    EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
}

// A user's entry is never rewritten, so setEnabled can only say whether the wish already holds.
// For the hidden entry, asking for "on" fails with the path in the message and asking for "off"
// succeeds; for an entry that starts it is the other way round.
TEST(LoginItem, TheAnswerSaysWhetherTheUsersOwnEntryStartsTheProgramAtLogin)
{
    const LoginItem item(QStringLiteral("quorvane"), QStringLiteral("Quorvane"), QStringLiteral("/usr/bin/quorvane"));
    const QByteArray users = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/home/me/bin/quorvane\n";
    const struct {
        const char* what;
        QByteArray extra;
        bool starts;
    } cases[] = {
        {"an entry that starts", "", true},
        {"a hidden entry", "Hidden=true\n", false},
        {"an entry switched off", "X-GNOME-Autostart-enabled=false\n", false},
        {"an entry switched on", "X-GNOME-Autostart-enabled=true\nHidden=false\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestEnvironment::writeFile(item.entryPath(), users + c.extra);
        EXPECT_EQ(item.isEnabled(), c.starts);
        for (const bool enabled : {true, false}) {
            // Declared anew for each request, so that the message of one can't stand in for the
            // other's.
            QString error;
            EXPECT_EQ(item.setEnabled(enabled, &error), enabled == c.starts) << enabled;
            EXPECT_EQ(error.contains(item.entryPath()), enabled != c.starts) << error.toStdString();
            EXPECT_EQ(TestEnvironment::readFile(item.entryPath()), users + c.extra);
        }
    }
}

// A copy counts as installed when a share/quorvane folder lies next to its bin folder, as for
// .local/bin/quorvane and .local/share/quorvane. A running copy takes the entry over in each
// pairing but one: a build copy leaves it to an installed copy that still exists.
TEST(LoginItem, TheProgramsOwnEntryFollowsTheProgramThatRunsButABuildCopyLeavesAnInstalledOne)
{
    // Two copies that can be started: one in a build folder, one installed beside its shared resources.
    const QString build = TestEnvironment::home() + QStringLiteral("/clone/build/release/bin/quorvane");
    const QString installed = TestEnvironment::home() + QStringLiteral("/.local/bin/quorvane");
    const QString otherInstalled = TestEnvironment::home() + QStringLiteral("/opt/bin/quorvane");
    const QString otherBuild = TestEnvironment::home() + QStringLiteral("/other clone/build/bin/quorvane");
    for (const QString& program : {build, installed, otherInstalled, otherBuild}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
        ASSERT_TRUE(writeExecutable(program, "#!/bin/sh\n"));
    }
    ASSERT_TRUE(QDir().mkpath(TestEnvironment::home() + QStringLiteral("/.local/share/quorvane")));
    ASSERT_TRUE(QDir().mkpath(TestEnvironment::home() + QStringLiteral("/opt/share/quorvane")));
    // Has its shared folder but no program file, so it looks like an installed copy that was
    // removed.
    const QString gone = TestEnvironment::home() + QStringLiteral("/gone/bin/quorvane");
    ASSERT_TRUE(QDir().mkpath(TestEnvironment::home() + QStringLiteral("/gone/share/quorvane")));
    // The items differ in the program alone, so they all share one entry path. That is why the
    // entry written for one copy can be read through the item of another.
    const auto loginItem = [](const QString& program) {
        return LoginItem(QStringLiteral("quorvane"), QStringLiteral("Quorvane"), program);
    };
    const struct {
        const char* what;
        QString named;
        QString running;
        bool takenOver;
    } cases[] = {
        {"an installed copy takes it over from a build copy", build, installed, true},
        {"a build copy leaves it to an installed copy", installed, build, false},
        {"a build copy takes it over from an installed copy that is gone", gone, build, true},
        {"a build copy takes it over from another build copy", otherBuild, build, true},
        {"an installed copy takes it over from another installed copy", otherInstalled, installed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An entry left from the case before would be subject to the same take-over rule, and the
        // named copy might then not get its own text written.
        QFile::remove(loginItem(c.named).entryPath());
        ASSERT_TRUE(loginItem(c.named).setEnabled(true));
        const QByteArray before = TestEnvironment::readFile(loginItem(c.named).entryPath());
        EXPECT_TRUE(before.contains("\nTryExec=" + c.named.toUtf8() + "\n")) << before.toStdString();

        const LoginItem running = loginItem(c.running);
        EXPECT_TRUE(running.updateOwnEntry());
        EXPECT_EQ(TestEnvironment::readFile(running.entryPath()), c.takenOver ? running.entryText().toUtf8() : before);
        // Switching on, as the stored choice is applied a minute after start, changes nothing more.
        EXPECT_TRUE(running.setEnabled(true));
        EXPECT_EQ(TestEnvironment::readFile(running.entryPath()), c.takenOver ? running.entryText().toUtf8() : before);
        // The entry counts as switched on for the running copy even where it still names the
        // installed one.
        EXPECT_TRUE(running.isEnabled());
    }
}
