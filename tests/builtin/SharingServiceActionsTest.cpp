/*
 * Tests sharing by email: when the action is offered, which files reach the mail program and what
 * the user sees when it goes wrong. SetUp turns the environment towards folders in the test's
 * home, and installMailProgram makes a small script the default for mailto addresses there. A
 * share then runs through a chain of separate programs, so the tests wait for the file the script
 * writes, or for an alert, before they check. The click test puts a URL handler in the desktop's
 * place and starts no program.
 */
#include "SharingServiceActions.h"

#include "ActionLibraryHooks.h"
#include "TaskTestSupport.h"
#include "TestEnvironment.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {
// The desktop's default mail program is a small script in the test's own XDG folders; it writes the
// address it was started with into a file. xdg-email runs in its generic mode (no desktop named).
class SharingServiceActionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // TearDown puts these back by position, so the two lists must keep the same order.
        m_saved = {qgetenv("XDG_CONFIG_DIRS"), qgetenv("XDG_DATA_DIRS"), qgetenv("XDG_CURRENT_DESKTOP"),
                   qgetenv("PATH"), qgetenv("DISPLAY")};
        const QString home = TestEnvironment::home();
        // Pointing the system-wide folders into the test's home keeps the machine's own default
        // mail program from being found.
        qputenv("XDG_CONFIG_DIRS", (home + QStringLiteral("/system/etc/xdg")).toUtf8());
        qputenv("XDG_DATA_DIRS", (home + QStringLiteral("/system/usr/share")).toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
        // xdg-open asks the desktop's handlers only when a display is named; none is opened.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("DISPLAY", ":97");
        m_received = home + QStringLiteral("/mail-program-got.txt");
        m_icon = home + QStringLiteral("/mail-icon.png");
        QImage icon(48, 48, QImage::Format_ARGB32);
        icon.fill(QColor(30, 120, 200));
        ASSERT_TRUE(icon.save(m_icon));
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_DIRS", m_saved[0]);
        qputenv("XDG_DATA_DIRS", m_saved[1]);
        qputenv("XDG_CURRENT_DESKTOP", m_saved[2]);
        // One test replaces PATH, and everything started after it would otherwise run with that.
        qputenv("PATH", m_saved[3]);
        qputenv("DISPLAY", m_saved[4]);
        // URL handlers hold for the whole process, so the one set by the click test has to be
        // taken off again.
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    }

    // A mail program that records its argument and ends with `exitCode`.
    void installMailProgram(int exitCode = 0)
    {
        const QString home = TestEnvironment::home();
        const QString script = home + QStringLiteral("/bin/stub-mail");
        // The address goes into a ".part" file that is then renamed, so once the final file exists
        // it is complete and can be read. The exit comes last, so a program told to fail still
        // leaves its address behind.
        ASSERT_TRUE(writeText(script, QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part'\nmv '%1.part' '%1'\n"
                                                     "exit %2\n")
                                          .arg(m_received)
                                          .arg(exitCode)));
        // The script is written as a plain text file and can't be started without this permission.
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
        // The "%u" is not a number, so arg() leaves it in place. It marks where the launcher puts
        // the address.
        ASSERT_TRUE(writeText(home + QStringLiteral("/.local/share/applications/stub-mail.desktop"),
                              QStringLiteral("[Desktop Entry]\nType=Application\nName=Stub Mail\nExec=%1 %u\nIcon=%2\n"
                                             "MimeType=x-scheme-handler/mailto;\n")
                                  .arg(script, m_icon)));
        // Names the desktop entry above as the default for mailto; having the entry alone doesn't
        // choose it.
        ASSERT_TRUE(writeText(home + QStringLiteral("/.config/mimeapps.list"),
                              QStringLiteral("[Default Applications]\nx-scheme-handler/mailto=stub-mail.desktop\n")));
    }

    // The address the mail program was started with, once it has been. xdg-email is a chain of shell
    // scripts, slow on a busy machine.
    QString receivedAddress()
    {
        // Waits for the file itself, as the program that writes it is no direct child of the test.
        TestEnvironment::waitUntil([&] { return QFile::exists(m_received); }, 60000);
        return readText(m_received);
    }

    static GridActionPtr emailTile()
    {
        auto tile = std::make_shared<GridAction>();
        tile->setName(QStringLiteral("Email"));
        tile->setType(QStringLiteral("Email"));
        return tile;
    }

    QList<QByteArray> m_saved;
    QString m_received;
    QString m_icon;
};
} // namespace

TEST_F(SharingServiceActionsTest, EmailIsListedOnlyWithXdgEmailAndADefaultMailProgram)
{
    // No mail program is installed yet, so the list is empty before there is a default to send to.
    EXPECT_TRUE(SharingServiceActions::sharingServiceActionFiles().isEmpty());
    installMailProgram();
    const QList<ActionFilePtr> actions = SharingServiceActions::sharingServiceActionFiles();
    ASSERT_EQ(actions.size(), 1);
    const ActionFilePtr email = actions.first();
    EXPECT_EQ(email->actionName(), QStringLiteral("Email"));
    EXPECT_TRUE(email->isSharingService());
    EXPECT_TRUE(email->skipConfig());
    EXPECT_FALSE(email->isUserScript());
    EXPECT_TRUE(email->handlesFilesDragType());
    EXPECT_FALSE(email->handlesTextDragType());
    EXPECT_TRUE(email->handlesDragged());
    EXPECT_TRUE(email->handlesClicked());
    // A new list at each call.
    EXPECT_NE(SharingServiceActions::sharingServiceActionFiles().first(), email);

    const QImage icon = SharingServiceActions::iconForActionName(QStringLiteral("Email"));
    ASSERT_FALSE(icon.isNull());
    // The colour SetUp painted, so the icon comes from the Icon line of the default mail program's
    // desktop entry.
    EXPECT_EQ(icon.pixelColor(24, 24), QColor(30, 120, 200));
    EXPECT_TRUE(SharingServiceActions::iconForActionName(QStringLiteral("Twitter")).isNull());

    // Without xdg-email there is nothing to hand the files to.
    qputenv("PATH", (TestEnvironment::home() + QStringLiteral("/empty-bin")).toUtf8());
    // The list had one action earlier in this test, so PATH is searched at each call and the
    // answer isn't remembered.
    EXPECT_TRUE(SharingServiceActions::sharingServiceActionFiles().isEmpty());
}

TEST_F(SharingServiceActionsTest, DroppedFilesReachTheMailProgramAsAttachmentsWithTheirNamesIntact)
{
    installMailProgram();
    const QString folder = TestEnvironment::home() + QStringLiteral("/To Send");
    QStringList files;
    for (const char* name :
         {"with blank.txt", "quote's \"double\".txt", "dollar $HOME.txt", "semi;colon & more.txt", "ünïcödé.txt"}) {
        // The names hold characters that mean something to a shell or in a URL: blanks, both
        // quotes, "$", ";" and "&", and letters outside ASCII. Each would arrive changed or split
        // if a step on the way left out its quoting.
        files << folder + QLatin1Char('/') + QString::fromUtf8(name);
        ASSERT_TRUE(writeText(files.last(), QStringLiteral("contents\n")));
    }
    const QString subfolder = folder + QStringLiteral("/A Folder");
    QDir().mkpath(subfolder);

    (new SharingServiceActions)->shareItems(QStringList{files[0], subfolder} + files.mid(1), emailTile());
    const QUrl address(receivedAddress());
    // Stops here if no proper address arrived, as the check on the attachments would then say
    // nothing useful.
    ASSERT_EQ(address.scheme(), QStringLiteral("mailto")) << address.toString().toStdString();
    // Each file is an "attach" item of its own. Full decoding undoes the percent-encoding, so the
    // values compare directly with the paths.
    const QStringList attached = QUrlQuery(address).allQueryItemValues(QStringLiteral("attach"), QUrl::FullyDecoded);
    // The folder was passed in second place. It is left out and the five files keep their order.
    EXPECT_EQ(attached, files);
    EXPECT_TRUE(TestEnvironment::alerts().empty());
}

TEST_F(SharingServiceActionsTest, NothingToAttachOrAFailingMailProgramIsShown)
{
    installMailProgram(1);
    const QString folder = TestEnvironment::home() + QStringLiteral("/Only Folder");
    QDir().mkpath(folder);
    (new SharingServiceActions)->shareItems({folder}, emailTile());
    // Checked without waiting: a share with only folders is turned down before anything is
    // started, which the missing address file confirms.
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts()[0].title, QStringLiteral("Nothing to attach"));
    EXPECT_FALSE(QFile::exists(m_received));

    const QString file = TestEnvironment::home() + QStringLiteral("/report.txt");
    ASSERT_TRUE(writeText(file, QStringLiteral("x")));
    (new SharingServiceActions)->shareItems({file}, emailTile());
    // The failure is known only once the chain of scripts has ended, so this alert has to be
    // waited for. The count is 2 because the first alert is still in the list.
    ASSERT_TRUE(TestEnvironment::waitUntil([] { return TestEnvironment::alerts().size() == 2; }, 60000));
    EXPECT_EQ(TestEnvironment::alerts()[1].title, QStringLiteral("Failed to launch the mail program"));
    // The program did run, so the alert comes from its exit code 1 and not from a program that
    // couldn't be found.
    EXPECT_TRUE(QFile::exists(m_received));
}

namespace {
// Stands for the desktop, which the offscreen platform can't ask to open an address.
class UrlRecorder : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // QDesktopServices calls this slot by its name, which is why the class needs Q_OBJECT and the
    // moc file included at the end.
    void open(const QUrl& url) { opened << url; }

public:
    QList<QUrl> opened;
};
} // namespace

TEST_F(SharingServiceActionsTest, AClickAsksTheDesktopForANewMessage)
{
    installMailProgram();
    UrlRecorder desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &desktop, "open");
    (new SharingServiceActions)->handleClickWithAction(emailTile());
    // Exactly one address, with no recipient and no attachment, which asks for an empty new
    // message.
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("mailto:"))});
}

#include "SharingServiceActionsTest.moc"
