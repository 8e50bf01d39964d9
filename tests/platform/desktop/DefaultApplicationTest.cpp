/*
 * Checks how a default application is looked up for a MIME type and how its Exec line becomes an
 * argument list. The fixture redirects the system folders and names two current desktops, so the
 * lookup sees just the lists and entries laid by the tests. The lookup test adds lists step by
 * step, each taking precedence over the ones before it, so its order matters. The command test
 * rewrites one entry per case and parses it again.
 */
#include "DefaultApplication.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
void writeFile(const QString& path, const QByteArray& text)
{
    // Drops the last part of the path: "/a/b/c.desktop" makes the folder "/a/b".
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

// The system's folders are replaced by the test's own, so that the machine's defaults don't count.
class DefaultApplicationTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = {qgetenv("XDG_CONFIG_DIRS"), qgetenv("XDG_DATA_DIRS"), qgetenv("XDG_CURRENT_DESKTOP")};
        m_system = TestEnvironment::home() + QStringLiteral("/system");
        qputenv("XDG_CONFIG_DIRS", (m_system + QStringLiteral("/etc/xdg")).toUtf8());
        qputenv("XDG_DATA_DIRS", (m_system + QStringLiteral("/usr/share")).toUtf8());
        // Two desktop names, which correspond to the lists test-mimeapps.list and
        // other-mimeapps.list written below in lower case.
        qputenv("XDG_CURRENT_DESKTOP", "Test:Other");
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_DIRS", m_saved[0]);
        qputenv("XDG_DATA_DIRS", m_saved[1]);
        qputenv("XDG_CURRENT_DESKTOP", m_saved[2]);
    }

    QList<QByteArray> m_saved;
    QString m_system;
};
} // namespace

TEST_F(DefaultApplicationTest, TheFirstInstalledDefaultInTheListsOrderWins)
{
    const QString home = TestEnvironment::home();
    const QString userApps = home + QStringLiteral("/.local/share/applications");
    const QString systemApps = m_system + QStringLiteral("/usr/share/applications");
    EXPECT_TRUE(DefaultApplication::desktopFileForMimeType(QStringLiteral("image/png")).isNull());

    writeFile(systemApps + QStringLiteral("/viewer.desktop"), "[Desktop Entry]\nName=Viewer\n");
    writeFile(systemApps + QStringLiteral("/mimeapps.list"), "[Default Applications]\nimage/png=viewer.desktop\n");
    EXPECT_EQ(DefaultApplication::desktopFileForMimeType(QStringLiteral("image/png")),
              systemApps + QStringLiteral("/viewer.desktop"));

    // The user's own list comes first; a missing application is passed over, and a desktop id with a
    // dash may live in a subfolder.
    writeFile(userApps + QStringLiteral("/vendor/photos.desktop"), "[Desktop Entry]\nName=Photos\n");
    // For image/png the line under Added Associations must not count, gone.desktop has no file,
    // and vendor-photos.desktop leads to vendor/photos.desktop.
    writeFile(home + QStringLiteral("/.config/mimeapps.list"),
              "[Added Associations]\nimage/png=other.desktop\n"
              "[Default Applications]\nimage/jpeg=viewer.desktop\nimage/png=gone.desktop;vendor-photos.desktop;\n");
    EXPECT_EQ(DefaultApplication::desktopFileForMimeType(QStringLiteral("image/png")),
              userApps + QStringLiteral("/vendor/photos.desktop"));

    // The current desktop's own list comes before the general one.
    writeFile(home + QStringLiteral("/.config/other-mimeapps.list"),
              "[Default Applications]\nimage/png=viewer.desktop\n");
    // The list is in the user's folder but the viewer is installed in the system's: an id is
    // looked up in all application folders, not beside its list.
    EXPECT_EQ(DefaultApplication::desktopFileForMimeType(QStringLiteral("image/png")),
              systemApps + QStringLiteral("/viewer.desktop"));

    // Ids that would leave the applications folders are refused.
    writeFile(home + QStringLiteral("/.config/test-mimeapps.list"),
              "[Default Applications]\ntext/plain=../../../evil.desktop\n");
    EXPECT_TRUE(DefaultApplication::desktopFileForMimeType(QStringLiteral("text/plain")).isNull());
}

TEST_F(DefaultApplicationTest, TheCommandOpeningAFileComesFromTheExecValue)
{
    const QString entry = TestEnvironment::home() + QStringLiteral("/editor.desktop");
    const QString file = QStringLiteral("/tmp/My Script.quorvane");
    // With no field code the file is appended. In the quoted case %i and %c add no argument, %k
    // gives the entry's path and %% a percent sign. Escapes are undone in two passes: two
    // backslashes before a quote become one, which then keeps the quote as a character. A \s turns
    // into a space before splitting, so it separates arguments. An unclosed quote or a missing
    // Exec gives an empty command.
    const struct {
        QByteArray exec;
        QStringList command;
    } cases[] = {
        {"Exec=editor %F", {"editor", file}},
        {"Exec=editor --new-window %f", {"editor", "--new-window", file}},
        {"Exec=editor %U", {"editor", "file:///tmp/My%20Script.quorvane"}},
        {"Exec=editor", {"editor", file}},
        {"Exec=\"/opt/My Editor/bin/edit\" %i %c %k 100%% %F", {"/opt/My Editor/bin/edit", entry, "100%", file}},
        {"Exec=sh -c \"printf %%s \\\\\"x\\\\\"\" %f", {"sh", "-c", "printf %s \"x\"", file}},
        {"Exec=edit\\sor %f", {"edit", "or", file}},
        {"Exec=\"unterminated %f", {}},
        {"Name=No command", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec.toStdString());
        // The Exec in the action group comes first, so a reader that ignored group headings would
        // return "wrong".
        writeFile(entry, "[Desktop Action other]\nExec=wrong\n[Desktop Entry]\nName=Editor\n" + c.exec + "\n");
        EXPECT_EQ(DefaultApplication::commandForFile(entry, file), c.command);
    }
}
