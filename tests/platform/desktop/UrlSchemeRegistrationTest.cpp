/*
 * Checks how the program makes itself the handler of its link scheme through a desktop entry in
 * the user's applications folder. Each test sets up what the system and the user already have,
 * calls the registration and then reads the result back, through the program's own parsing and in
 * places through the desktop's tools. A fixture points the XDG system folders into the test's home
 * for the length of a test. Writing the entry and refreshing the desktop's databases are separate
 * steps: the call returns whether it wrote, and a signal tells later that the refresh is done,
 * which the tests wait for.
 */
#include "UrlSchemeRegistration.h"

#include "BundleLocator.h"
#include "DefaultApplication.h"
#include "DesktopEntryFile.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
// Builds a handler entry without the program's mark, so by itself it counts as someone else's. It
// ends in a line break, so a caller can add the mark as one more line: entry("/bin/sh") + mark is
// an entry of the program's own.
QByteArray entry(const QByteArray& exec, const QByteArray& types = "x-scheme-handler/quorvane;")
{
    return "[Desktop Entry]\nType=Application\nName=Handler\nExec=" + exec + " %U\nMimeType=" + types + "\n";
}

// The system's folders are the test's own, so that what this machine has installed does not count.
class UrlSchemeRegistrationTest : public testing::Test {
protected:
    // The variables are changed in this process, and tools started from the tests inherit them, so
    // the registration and xdg-mime look at the same folders.
    void SetUp() override
    {
        // Has to come before the variables are overwritten. The order, config folders and then
        // data folders, is the one TearDown reads back by index.
        m_saved = {qgetenv("XDG_CONFIG_DIRS"), qgetenv("XDG_DATA_DIRS")};
        m_system = TestEnvironment::home() + QStringLiteral("/system");
        qputenv("XDG_CONFIG_DIRS", (m_system + QStringLiteral("/etc/xdg")).toUtf8());
        qputenv("XDG_DATA_DIRS", (m_system + QStringLiteral("/usr/share")).toUtf8());
        m_systemApps = m_system + QStringLiteral("/usr/share/applications");
        QDir().mkpath(m_systemApps);
    }
    void TearDown() override
    {
        // A variable that was not set was saved as an empty value and is put back as one; the XDG
        // rules treat empty and unset alike.
        qputenv("XDG_CONFIG_DIRS", m_saved[0]);
        qputenv("XDG_DATA_DIRS", m_saved[1]);
    }

    // What the desktop's own tool answers for the scheme, as a browser or xdg-open asks it.
    static QString queryDefault()
    {
        // The tool's answer ends in a line break, which is trimmed so that callers can compare the
        // bare entry name. No output at all gives an empty string, which the first test takes as
        // "no handler".
        QProcess query;
        query.start(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"), UrlSchemeRegistration::SchemeType});
        query.waitForFinished(30000);
        return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    }

    // Index 0 holds XDG_CONFIG_DIRS and index 1 holds XDG_DATA_DIRS.
    QList<QByteArray> m_saved;
    QString m_system;
    QString m_systemApps;
};
} // namespace

// Runs the whole way with an empty system: no handler, registration, refresh, the desktop's
// answer, and then a second launch that finds everything in place.
TEST_F(UrlSchemeRegistrationTest, WithNoHandlerTheProgramsOwnEntryNamesThisProgramAndTheDesktopFindsIt)
{
    const QString program = QCoreApplication::applicationFilePath();
    const QString own = UrlSchemeRegistration::userEntryPath();
    EXPECT_EQ(own,
              TestEnvironment::home() + QStringLiteral("/.local/share/applications/quorvane-link-handler.desktop"));
    // The starting point matters: with no handler before, the answer after the registration can
    // only come from the new entry.
    EXPECT_TRUE(queryDefault().isEmpty());
    // The user's own launcher, which handles nothing, under the name the install uses.
    const QString users = TestEnvironment::home() + QStringLiteral("/.local/share/applications/quorvane.desktop");
    const QByteArray usersLauncher = "[Desktop Entry]\nType=Application\nName=My Quorvane\nExec=/opt/mine/quorvane\n";
    TestEnvironment::writeFile(users, usersLauncher);

    UrlSchemeRegistration registration;
    // The spy exists before the call, so a signal sent during the call is counted too.
    QSignalSpy refreshed(&registration, &UrlSchemeRegistration::refreshed);
    ASSERT_TRUE(registration.registerIfUnhandled(program));
    // The entry's command is split into arguments and the first one compared. value(0) gives an
    // empty string for an empty list, so an unreadable entry fails the comparison instead of
    // stopping the test run.
    EXPECT_EQ(DefaultApplication::commandForFile(own, QStringLiteral("/x")).value(0), program);
    EXPECT_EQ(DefaultApplication::desktopEntryValue(own, QStringLiteral("Icon")),
              BundleLocator::pathForResource(QStringLiteral("quorvane.svg")));
    EXPECT_TRUE(UrlSchemeRegistration::entryHandles(own, UrlSchemeRegistration::SchemeType));
    EXPECT_TRUE(DesktopEntryFile::isMarked(own));
    EXPECT_EQ(TestEnvironment::readFile(users), usersLauncher);
    EXPECT_EQ(TestEnvironment::readFile(TestEnvironment::home() +
                                        QStringLiteral("/.local/share/mime/packages/quorvane-mime.xml")),
              TestEnvironment::readFile(BundleLocator::pathForResource(QStringLiteral("quorvane-mime.xml"))));
    // QSignalSpy::wait waits for a further signal. If the refresh is already done, waiting would
    // run into the time limit, so the count is looked at first.
    ASSERT_TRUE(refreshed.size() == 1 || refreshed.wait(30000));
    // The databases were refreshed: the scheme is in the desktop database, the types in the MIME one.
    EXPECT_TRUE(
        TestEnvironment::readFile(TestEnvironment::home() + QStringLiteral("/.local/share/applications/mimeinfo.cache"))
            .contains("x-scheme-handler/quorvane=quorvane-link-handler.desktop;"));
    EXPECT_TRUE(TestEnvironment::readFile(TestEnvironment::home() + QStringLiteral("/.local/share/mime/globs"))
                    .contains("application/x-quorvane-script:*.quorvane"));
    // The entry's name differs from the user's quorvane.desktop, so both can stay side by side and
    // the scheme still leads to the program's.
    EXPECT_EQ(queryDefault(), QStringLiteral("quorvane-link-handler.desktop"));
    EXPECT_EQ(TestEnvironment::readFile(users), usersLauncher);

    // A later launch finds its entry in place and writes nothing, in the background as the program
    // runs it.
    const QDateTime written = QFileInfo(own).lastModified();
    UrlSchemeRegistration later;
    // Watches finished, not refreshed: with nothing written there is no refresh to wait for, but
    // the end of the background run is still announced.
    QSignalSpy finished(&later, &UrlSchemeRegistration::finished);
    later.registerInBackground(program);
    ASSERT_TRUE(finished.size() == 1 || finished.wait(30000));
    // The first argument of the first signal says whether an entry was written.
    EXPECT_EQ(finished.at(0).at(0).toBool(), false);
    EXPECT_EQ(QFileInfo(own).lastModified(), written);
    EXPECT_EQ(TestEnvironment::readFile(users), usersLauncher);
}

// Each case combines a system entry, an entry at the program's own path and a default application.
// The registration writes if the scheme has no working handler, or if the entry at its own path
// carries the mark but names a program it should no longer name. An unmarked file at that path is
// left alone even if its program is gone.
TEST_F(UrlSchemeRegistrationTest, AnEntryThatWorksIsLeftAloneAndTheProgramsOwnWhoseProgramIsGoneIsReplaced)
{
    const QString program = QCoreApplication::applicationFilePath();
    // Never created, so entries naming it are dead. The blank in the path is why the cases put
    // quotes around it.
    const QString gone = TestEnvironment::home() + QStringLiteral("/old build/bin/quorvane");
    const QString own = UrlSchemeRegistration::userEntryPath();
    // Added to an entry, this line is the whole difference between the program's own file and a
    // user's file of the same name.
    const QByteArray mark = QByteArray(DesktopEntryFile::MarkLine) + '\n';
    const struct {
        const char* what;
        QByteArray systemEntry;
        QByteArray ownEntry;
        // Contents of the system's mimeapps.list; empty means there is no such file.
        QByteArray systemDefault;
        // The handler is then a file whose name has nothing to do with the program, listed for the
        // scheme in mimeinfo.cache.
        bool cachedUnderOtherName;
        bool written;
    } cases[] = {
        {"an installed entry", entry("sh"), {}, {}, false, false},
        {"an installed entry under another name, found through its cache", {}, {}, {}, true, false},
        {"an installed entry whose program is gone", entry("/nonexistent/bin/quorvane"), {}, {}, false, true},
        {"an entry for other types only", entry("sh", "text/plain;"), {}, {}, false, true},
        {"the program's entry naming another program that exists, not installed",
         {},
         entry("/bin/sh") + mark,
         {},
         false,
         true},
        {"the program's entry naming a program that is gone",
         entry("sh"),
         entry('"' + gone.toUtf8() + '"') + mark,
         {},
         false,
         true},
        {"a file of the user's under the program's name, its program gone",
         {},
         entry('"' + gone.toUtf8() + '"'),
         {},
         false,
         false},
        {"a default application for the scheme",
         {},
         {},
         "[Default Applications]\nx-scheme-handler/quorvane=vendor-handler.desktop\n",
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases leave behind different files, such as a cache, a default list or a vendor
        // folder. Removing the whole tree keeps one case's handler from answering in the next.
        QDir(m_system).removeRecursively();
        QDir().mkpath(m_systemApps);
        QFile::remove(own);
        if (!c.systemEntry.isEmpty())
            TestEnvironment::writeFile(m_systemApps + QStringLiteral("/quorvane.desktop"), c.systemEntry);
        if (!c.ownEntry.isEmpty())
            TestEnvironment::writeFile(own, c.ownEntry);
        if (!c.systemDefault.isEmpty()) {
            // The default list says vendor-handler.desktop while the file is
            // vendor/handler.desktop: a desktop entry's ID joins its subfolder and file name with
            // a dash. The case passes only if the handler is looked up that way.
            TestEnvironment::writeFile(m_systemApps + QStringLiteral("/vendor/handler.desktop"), entry("sh"));
            TestEnvironment::writeFile(m_systemApps + QStringLiteral("/mimeapps.list"), c.systemDefault);
        }
        if (c.cachedUnderOtherName) {
            TestEnvironment::writeFile(m_systemApps + QStringLiteral("/other-name.desktop"), entry("sh"));
            TestEnvironment::writeFile(m_systemApps + QStringLiteral("/mimeinfo.cache"),
                                       "[MIME Cache]\nx-scheme-handler/quorvane=other-name.desktop;\n");
        }
        // Read after the case's files are in place, to compare with when nothing should be
        // written.
        const QByteArray before = TestEnvironment::readFile(own);

        UrlSchemeRegistration registration;
        QSignalSpy refreshed(&registration, &UrlSchemeRegistration::refreshed);
        EXPECT_EQ(registration.registerIfUnhandled(program), c.written);
        if (c.written) {
            EXPECT_EQ(DefaultApplication::commandForFile(own, QStringLiteral("/x")).value(0), program);
            // TryExec lets the desktop ignore the entry once the program is gone, so it has to
            // name the same program as Exec.
            EXPECT_EQ(DefaultApplication::desktopEntryValue(own, QStringLiteral("TryExec")), program);
            // Lets the refresh end before the registration goes out of scope and the next case
            // clears the folders.
            EXPECT_TRUE(refreshed.size() == 1 || refreshed.wait(30000));
        } else {
            EXPECT_EQ(TestEnvironment::readFile(own), before);
        }
    }
}

// Checks escaping first on the entry the registration writes, for a folder name full of special
// characters, and then on single values that pass through escapeValue.
TEST_F(UrlSchemeRegistrationTest, EveryValueOfTheWrittenEntryIsEscapedSoThatTheDesktopAcceptsIt)
{
    // A program in a folder whose name holds a line break, quotes and a leading blank.
    const QString folder = TestEnvironment::home() + QStringLiteral("/ build\n\"two\" $lines\\ 100%");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/quorvane");
    // A link is enough here, as the program has to exist and be executable but is not started.
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/true"), program));

    UrlSchemeRegistration registration;
    QSignalSpy refreshed(&registration, &UrlSchemeRegistration::refreshed);
    ASSERT_TRUE(registration.registerIfUnhandled(program));
    const QString own = UrlSchemeRegistration::userEntryPath();
    QProcess validate;
    // readAll returns one channel only. Merging them puts the tool's messages into the failure
    // text whichever channel it uses. The setting holds for the later runs of the same object too.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {own});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString()
                                      << TestEnvironment::readFile(own).toStdString();
    // The line break, quotes, dollar sign, backslash and percent sign all have to come back as
    // they went in. A character escaped once too often or too little gives another path.
    EXPECT_EQ(DefaultApplication::commandForFile(own, QStringLiteral("/x")).value(0), program);
    EXPECT_TRUE(refreshed.size() == 1 || refreshed.wait(30000));

    // Each value the program writes, read back by the desktop's own tool as it was given.
    const QStringList values = {QStringLiteral("/opt/two\nlines/quorvane.svg"), QStringLiteral(" leading blank"),
                                QStringLiteral("back\\slash\tand tab"), QStringLiteral("carriage\rreturn")};
    // Left as they are, these values would break the file: a real line break ends the value and
    // turns the rest into a line of its own, and a leading blank is dropped when the value is
    // read.
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        const QString path = TestEnvironment::home() + QStringLiteral("/value.desktop");
        TestEnvironment::writeFile(
            path, "[Desktop Entry]\nType=Application\nName=" + DesktopEntryFile::escapeValue(value).toUtf8() +
                      "\nExec=true\nIcon=" + DesktopEntryFile::escapeValue(value).toUtf8() + "\n" +
                      DesktopEntryFile::MarkLine + "\n");
        // Starts the same object again, which works because the run before was waited for.
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
        EXPECT_EQ(DefaultApplication::desktopEntryValue(path, QStringLiteral("Icon")), value);
        // The mark stands after the escaped values, so it is found only if none of them upset the
        // lines that follow.
        EXPECT_TRUE(DesktopEntryFile::isMarked(path));
    }
}

// Three starts in turn on one entry: a build copy writes it, an installed copy takes it over, and
// the build copy started again leaves it.
TEST_F(UrlSchemeRegistrationTest, AnInstalledCopyTakesTheProgramsEntryOverFromABuildCopyAndNotTheOtherWayRound)
{
    // The test's own program stands for a build copy; an installed copy sits beside its shared resources.
    const QString build = QCoreApplication::applicationFilePath();
    const QString installed = TestEnvironment::home() + QStringLiteral("/.local/bin/quorvane");
    ASSERT_TRUE(QDir().mkpath(TestEnvironment::home() + QStringLiteral("/.local/bin")));
    // This folder beside .local/bin is what makes the copy count as installed. Without it the two
    // copies would be of the same kind.
    ASSERT_TRUE(QDir().mkpath(TestEnvironment::home() + QStringLiteral("/.local/share/quorvane")));
    // The program is a link to /bin/true. The entry must name the link's own path and not what it
    // leads to, which the comparisons of Exec and TryExec check.
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/true"), installed));
    const QString own = UrlSchemeRegistration::userEntryPath();

    UrlSchemeRegistration first;
    QSignalSpy refreshed(&first, &UrlSchemeRegistration::refreshed);
    ASSERT_TRUE(first.registerIfUnhandled(build));
    // Waits so that the first refresh is over before the second start sets off its own on the same
    // databases.
    ASSERT_TRUE(refreshed.size() == 1 || refreshed.wait(30000));
    // The installed copy's start takes the entry over, Exec and TryExec alike.
    UrlSchemeRegistration installedStart;
    QSignalSpy installedRefreshed(&installedStart, &UrlSchemeRegistration::refreshed);
    EXPECT_TRUE(installedStart.registerIfUnhandled(installed));
    EXPECT_EQ(DefaultApplication::commandForFile(own, QStringLiteral("/x")).value(0), installed);
    EXPECT_EQ(DefaultApplication::desktopEntryValue(own, QStringLiteral("TryExec")), installed);
    ASSERT_TRUE(installedRefreshed.size() == 1 || installedRefreshed.wait(30000));
    // The handler's name stays the same across the take-over; what changed is the program inside
    // the entry.
    EXPECT_EQ(queryDefault(), QStringLiteral("quorvane-link-handler.desktop"));
    // A later start of the build copy leaves it naming the installed copy.
    const QByteArray taken = TestEnvironment::readFile(own);
    UrlSchemeRegistration buildAgain;
    // False means that nothing was written, although this copy exists and could handle the scheme.
    EXPECT_FALSE(buildAgain.registerIfUnhandled(build));
    EXPECT_EQ(TestEnvironment::readFile(own), taken);
}
