/*
 * Runs the registration of the program's URL scheme against a made-up system folder and the test
 * home, then reads back the files it leaves there. The fixture points the XDG variables at that
 * folder, and child processes such as xdg-mime inherit them, so the tool and the code under test
 * see the same desktop. One test follows a first launch through to the desktop's answer and a
 * second launch that changes nothing. The other walks a table of existing handlers and checks
 * which of them keep the user's entry from being written. Database refreshes are awaited through a
 * signal, since they may outlast the call.
 */
#include "UrlSchemeRegistration.h"

#include "BundleLocator.h"
#include "DefaultApplication.h"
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
// The exec text goes in unquoted, so a caller whose path holds a space must bring its own quotes.
// entry("sh") gives the line "Exec=sh %U".
QByteArray entry(const QByteArray& exec, const QByteArray& types = "x-scheme-handler/quorvane;")
{
    return "[Desktop Entry]\nType=Application\nName=Handler\nExec=" + exec + " %U\nMimeType=" + types + "\n";
}

// The system's folders are the test's own, so that what this machine has installed does not count.
class UrlSchemeRegistrationTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved in the order TearDown puts them back: index 0 is the configuration folders, index
        // 1 the data folders.
        m_saved = {qgetenv("XDG_CONFIG_DIRS"), qgetenv("XDG_DATA_DIRS")};
        m_system = TestEnvironment::home() + QStringLiteral("/system");
        qputenv("XDG_CONFIG_DIRS", (m_system + QStringLiteral("/etc/xdg")).toUtf8());
        qputenv("XDG_DATA_DIRS", (m_system + QStringLiteral("/usr/share")).toUtf8());
        m_systemApps = m_system + QStringLiteral("/usr/share/applications");
        QDir().mkpath(m_systemApps);
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_DIRS", m_saved[0]);
        qputenv("XDG_DATA_DIRS", m_saved[1]);
    }

    // What the desktop's own tool answers for the scheme, as a browser or xdg-open asks it.
    static QString queryDefault()
    {
        // The child process takes over this process's environment, including the folders set in
        // SetUp, so what it answers is about the test's desktop. With no default known the answer
        // is empty.
        QProcess query;
        query.start(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"), UrlSchemeRegistration::SchemeType});
        query.waitForFinished(30000);
        return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    }

    QList<QByteArray> m_saved;
    QString m_system;
    QString m_systemApps;
};
} // namespace

TEST_F(UrlSchemeRegistrationTest, WithNoHandlerTheUsersOwnEntryNamesThisProgramAndTheDesktopFindsIt)
{
    const QString program = QCoreApplication::applicationFilePath();
    const QString own = UrlSchemeRegistration::userEntryPath();
    EXPECT_EQ(own, TestEnvironment::home() + QStringLiteral("/.local/share/applications/quorvane.desktop"));
    EXPECT_TRUE(queryDefault().isEmpty());

    UrlSchemeRegistration registration;
    QSignalSpy refreshed(&registration, &UrlSchemeRegistration::refreshed);
    ASSERT_TRUE(registration.registerIfUnhandled(program));
    // The entry is read back through the command parser, which undoes quoting, so the first
    // argument compares equal even if the program's path holds spaces. The "/x" merely stands in
    // for a file to open.
    EXPECT_EQ(DefaultApplication::commandForFile(own, QStringLiteral("/x")).value(0), program);
    EXPECT_EQ(DefaultApplication::desktopEntryValue(own, QStringLiteral("Icon")),
              BundleLocator::pathForResource(QStringLiteral("quorvane.svg")));
    EXPECT_TRUE(UrlSchemeRegistration::entryHandles(own, UrlSchemeRegistration::SchemeType));
    EXPECT_EQ(TestEnvironment::readFile(TestEnvironment::home() +
                                        QStringLiteral("/.local/share/mime/packages/quorvane-mime.xml")),
              TestEnvironment::readFile(BundleLocator::pathForResource(QStringLiteral("quorvane-mime.xml"))));
    // The signal may already have come during the call, and waiting for another would then run
    // into the timeout, so the count is looked at first.
    ASSERT_TRUE(refreshed.size() == 1 || refreshed.wait(30000));
    // The databases were refreshed: the scheme is in the desktop database, the types in the MIME one.
    EXPECT_TRUE(
        TestEnvironment::readFile(TestEnvironment::home() + QStringLiteral("/.local/share/applications/mimeinfo.cache"))
            .contains("x-scheme-handler/quorvane=quorvane.desktop;"));
    EXPECT_TRUE(TestEnvironment::readFile(TestEnvironment::home() + QStringLiteral("/.local/share/mime/globs"))
                    .contains("application/x-quorvane-script:*.quorvane"));
    EXPECT_EQ(queryDefault(), QStringLiteral("quorvane.desktop"));

    // A later launch finds its entry in place and writes nothing.
    const QDateTime written = QFileInfo(own).lastModified();
    // A fresh object has no memory of the first registration, so the false result has to come from
    // the entry found on disk. The unchanged modification time shows that it was not rewritten
    // with the same contents either.
    EXPECT_FALSE(UrlSchemeRegistration(nullptr).registerIfUnhandled(program));
    EXPECT_EQ(QFileInfo(own).lastModified(), written);
}

TEST_F(UrlSchemeRegistrationTest, AnEntryThatWorksIsLeftAloneAndOneWhoseProgramIsGoneIsReplaced)
{
    const QString program = QCoreApplication::applicationFilePath();
    // Nothing creates this path. The space in "old build" is why the case below wraps it in
    // quotes; unquoted, the command would end at "old".
    const QString gone = TestEnvironment::home() + QStringLiteral("/old build/bin/quorvane");
    const QString own = UrlSchemeRegistration::userEntryPath();
    // An empty field means that file is not laid for the case. The last flag is both the result
    // expected from the call and whether the user's entry must name this program afterwards. In
    // the case of the user's entry whose program is gone, the system folder also holds a working
    // entry, and a new one is still expected.
    const struct {
        const char* what;
        QByteArray systemEntry;
        QByteArray ownEntry;
        QByteArray systemDefault;
        bool cachedUnderOtherName;
        bool written;
    } cases[] = {
        {"an installed entry", entry("sh"), {}, {}, false, false},
        {"an installed entry under another name, found through its cache", {}, {}, {}, true, false},
        {"an installed entry whose program is gone", entry("/nonexistent/bin/quorvane"), {}, {}, false, true},
        {"an entry for other types only", entry("sh", "text/plain;"), {}, {}, false, true},
        {"the user's entry naming another program that exists", {}, entry("/bin/sh"), {}, false, false},
        {"the user's entry naming a program that is gone",
         entry("sh"),
         entry('"' + gone.toUtf8() + '"'),
         {},
         false,
         true},
        {"a default application for the scheme",
         {},
         {},
         "[Default Applications]\nx-scheme-handler/quorvane=vendor-handler.desktop\n",
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from empty folders; an entry written by the case before would otherwise
        // count as a handler in this one.
        QDir(m_system).removeRecursively();
        QDir().mkpath(m_systemApps);
        QFile::remove(own);
        if (!c.systemEntry.isEmpty())
            TestEnvironment::writeFile(m_systemApps + QStringLiteral("/quorvane.desktop"), c.systemEntry);
        if (!c.ownEntry.isEmpty())
            TestEnvironment::writeFile(own, c.ownEntry);
        if (!c.systemDefault.isEmpty()) {
            // The list names vendor-handler.desktop while the file is vendor/handler.desktop: a
            // dash in a desktop id may stand for a subfolder.
            TestEnvironment::writeFile(m_systemApps + QStringLiteral("/vendor/handler.desktop"), entry("sh"));
            TestEnvironment::writeFile(m_systemApps + QStringLiteral("/mimeapps.list"), c.systemDefault);
        }
        if (c.cachedUnderOtherName) {
            // The file name gives no hint of the scheme here, so the cache line is what leads to
            // it.
            TestEnvironment::writeFile(m_systemApps + QStringLiteral("/other-name.desktop"), entry("sh"));
            TestEnvironment::writeFile(m_systemApps + QStringLiteral("/mimeinfo.cache"),
                                       "[MIME Cache]\nx-scheme-handler/quorvane=other-name.desktop;\n");
        }
        // Taken after the case's files are laid, so that an entry which must be left alone can be
        // compared byte for byte.
        const QByteArray before = TestEnvironment::readFile(own);

        UrlSchemeRegistration registration;
        // Made before the call, which may refresh the databases before it returns.
        QSignalSpy refreshed(&registration, &UrlSchemeRegistration::refreshed);
        EXPECT_EQ(registration.registerIfUnhandled(program), c.written);
        if (c.written)
            EXPECT_EQ(DefaultApplication::commandForFile(own, QStringLiteral("/x")).value(0), program);
        else
            EXPECT_EQ(TestEnvironment::readFile(own), before);
        // The refresh has ended before the next case's folders are laid.
        if (c.written) {
            EXPECT_TRUE(refreshed.size() == 1 || refreshed.wait(30000));
        }
    }
}
