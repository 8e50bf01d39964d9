// The Stash Line with the desktop and the scripts: items opened through the desktop's handler, shown in
// a file manager on the private session bus, and shelves made by a real Ruby action.
#include "StashlineController.h"

#include "Bookmarks.h"
#include "FakeFileManager.h"
#include "TaskTestSupport.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

// Stands in for the desktop's handler of file addresses: what the desktop would open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened; a test that opens twice clears the list in between.
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by the name given in SetUp(), so it has to stay a slot named
    // open that takes one QUrl.
    void open(const QUrl& url) { urls.append(url); }
};

namespace {
// Makes one saved shelf. The title is the name of the first file, so the list must not be empty:
// first() has nothing to return then.
QVariantMap shelfRecord(const QStringList& paths)
{
    QVariantList items;
    for (const QString& path : paths) {
        items.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("url")},
                                 {QStringLiteral("data"), Bookmarks::getBookmarkData(QUrl::fromLocalFile(path))}});
    }
    return {{QStringLiteral("title"), QFileInfo(paths.first()).fileName()},
            {QStringLiteral("items"), items},
            {QStringLiteral("locked"), false}};
}

class StashlineDesktopTest : public TaskEngineTest {
protected:
    void SetUp() override
    {
        TaskEngineTest::SetUp();
        // The controller is shared by the whole process, so what an earlier test left in it is
        // dropped first.
        stashline().reset();
        stashline().fillHooks();
        // The handler is a member of this fixture and is reached through a bare pointer, so
        // TearDown() has to unset it before the fixture goes.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
        m_files = TestEnvironment::home() + QStringLiteral("/Files");
        QDir().mkpath(m_files + QStringLiteral("/Folder"));
    }
    void TearDown() override
    {
        // Additions end after the call that began them; they are waited for, up to 20 s, while the
        // hooks are still in place.
        EXPECT_TRUE(TestEnvironment::waitUntil([] { return stashline().pendingAdditions() == 0; }, 20000));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        stashline().clearHooks();
        stashline().reset();
        TaskEngineTest::TearDown();
    }

    static StashlineController& stashline() { return StashlineController::sharedStashlineController(); }

    // A failed write is reported but doesn't stop the test: the path is returned either way.
    QString file(const QString& name)
    {
        const QString path = m_files + QLatin1Char('/') + name;
        EXPECT_TRUE(writeText(path, QStringLiteral("contents")));
        return path;
    }

    OpenedUrls m_opened;
    QString m_files;
};
} // namespace

TEST_F(StashlineDesktopTest, OpeningAShelfOpensEachItemThatStillExists)
{
    const QString document = file(QStringLiteral("letter.txt"));
    const QString folder = m_files + QStringLiteral("/Folder");
    const QString gone = file(QStringLiteral("gone.txt"));
    UserDefaults::standard().setObject(QVariantList{shelfRecord({document, gone, folder})},
                                       StashlineController::DefaultsKey);
    // Goes after the record is saved, so the shelf still lists three items, of which the middle
    // one no longer exists.
    QFile::remove(gone);
    stashline().prepareStashline();

    // 100001 is the first saved shelf; 100000 belongs to the empty tile.
    stashline().openItem(100001);
    EXPECT_EQ(m_opened.urls, (QList<QUrl>{QUrl::fromLocalFile(document), QUrl::fromLocalFile(folder)}));
}

TEST_F(StashlineDesktopTest, ShowingAShelfAsksTheFileManagerElseOpensTheFolder)
{
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("b.txt"));
    UserDefaults::standard().setObject(QVariantList{shelfRecord({a, b})}, StashlineController::DefaultsKey);
    stashline().prepareStashline();

    // Without a file manager on the bus, the folder opens.
    stashline().showInFinder(100001);
    // Both files lie in the same folder, so two items open one address, not two.
    EXPECT_EQ(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(m_files)});

    FakeFileManager manager;
    ASSERT_TRUE(manager.start());
    // Without this the folder opened by the first call would fail the last check, which is about
    // the second call alone.
    m_opened.urls.clear();
    stashline().showInFinder(100001);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !manager.shown.isEmpty(); }));
    // One request carries both files, in shelf order, as address strings.
    EXPECT_EQ(manager.shown.first(),
              (QStringList{QUrl::fromLocalFile(a).toString(), QUrl::fromLocalFile(b).toString()}));
    // The folder would open on the file manager's answer. A call to the bus sent now is answered
    // after it, on the same connection: once that answer is in, so is the file manager's.
    bool answered = false;
    auto* roundTrip = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"))));
    // The watcher has no parent, so it must delete itself; deleteLater() puts that off until its
    // own signal has been handled.
    QObject::connect(roundTrip, &QDBusPendingCallWatcher::finished, roundTrip, [&answered, roundTrip] {
        answered = true;
        roundTrip->deleteLater();
    });
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return answered; }));
    EXPECT_TRUE(m_opened.urls.isEmpty());
}

TEST_F(StashlineDesktopTest, ARubyActionPutsItsFilesOnANewShelf)
{
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("b.txt"));
    const QString old = file(QStringLiteral("old.txt"));
    UserDefaults::standard().setObject(QVariantList{shelfRecord({old})}, StashlineController::DefaultsKey);
    stashline().prepareStashline();
    // The paths are put into single-quoted Ruby strings, so the names used here must hold no
    // apostrophe.
    installRubyAction(QStringLiteral("Shelver"),
                      QStringLiteral("def clicked\n  add_to_stashline(['%1', '%2'])\nend\n").arg(a, b));

    runToCompletion(makeTask(addGridAction(QStringLiteral("Shelver")), QStringLiteral("clicked")));
    // The end of the task doesn't mean that the shelf is stored: its addition may still be
    // pending.
    ASSERT_TRUE(TestEnvironment::waitUntil([] { return stashline().pendingAdditions() == 0; }, 20000));

    const QVariantList saved = UserDefaults::standard().arrayForKey(StashlineController::DefaultsKey);
    ASSERT_EQ(saved.size(), 2) << "no other shelf is removed";
    const QVariantMap shelf = saved.first().toMap();
    EXPECT_EQ(shelf.value(QStringLiteral("title")).toString(), QStringLiteral("a.txt"));
    // Compared as a QVariant because a missing key must fail here; toBool() would read it as false
    // too.
    EXPECT_EQ(shelf.value(QStringLiteral("copy")), QVariant(false));
    QStringList held;
    for (const QVariant& item : shelf.value(QStringLiteral("items")).toList())
        held << Bookmarks::urlFromBookmark(item.toMap().value(QStringLiteral("data")).toByteArray()).toLocalFile();
    EXPECT_EQ(held, (QStringList{a, b}));
    EXPECT_EQ(saved.last().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("old.txt"));
}

#include "StashlineDesktopTest.moc"
