/*
 * Drives the Stash Line through a real grid and checks both what is saved and what the tiles show.
 * Shelves are records in one list under StashlineController::DefaultsKey; building the grid turns
 * them into tiles, and mouse and drop events sent to the events view change them. A drop returns
 * before its shelf is stored, so tests wait for the pending additions before they read the list.
 * Rebuilds of the grid that come after a delay run on the shared Scheduler, whose clock the tests
 * move by hand. Controller, defaults and hooks are shared by the process, which is why the fixture
 * resets the Stash Line before and after a test.
 */
#include "StashlineController.h"

#include "ActionFileParser.h"
#include "ActionLayer.h"
#include "Bookmarks.h"
#include "BundleImages.h"
#include "DirectoryLocations.h"
#include "DropAnswer.h"
#include "EventsHandler.h"
#include "EventsView.h"
#include "GridDatabase.h"
#include "GridCellHooks.h"
#include "GridControllerHooks.h"
#include "GridTestSupport.h"
#include "LayerHostWidget.h"
#include "Log.h"
#include "PasteboardFiles.h"
#include "Scheduler.h"
#include "Sound.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
// Keys of a saved shelf's record. The keys inside an item, type and data, are written out where
// they are used.
const QString kTitle = QStringLiteral("title");
const QString kItems = QStringLiteral("items");
const QString kCopy = QStringLiteral("copy");
const QString kLocked = QStringLiteral("locked");
const QString kIcon = QStringLiteral("icon");

// Makes missing folders on the way and replaces an existing file. The result is true only if the
// file opened and write() took the full number of bytes.
bool writeFile(const QString& path, const QByteArray& bytes = "contents")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One colour fills the whole image, so a test can tell it by reading a single pixel.
QByteArray png(const QColor& color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// A saved shelf holding these files, as the program writes one.
QVariantMap shelfRecord(const QString& title, const QStringList& paths, std::optional<bool> locked = false,
                        bool copy = false)
{
    QVariantList items;
    for (const QString& path : paths) {
        QVariantMap item{{QStringLiteral("type"), QStringLiteral("url")}};
        const QByteArray data = Bookmarks::getBookmarkData(QUrl::fromLocalFile(path));
        // An item without bookmark data gets no data key at all, rather than an empty one.
        if (!data.isEmpty())
            item.insert(QStringLiteral("data"), data);
        items.append(item);
    }
    QVariantMap record{{kTitle, title}, {kItems, items}, {kCopy, copy}, {kIcon, png(Qt::red)}};
    // Without a value the key is left out, which is a third state beside true and false: a shelf
    // with no such key stays after a drag out, as a locked one does.
    if (locked)
        record.insert(kLocked, *locked);
    return record;
}

// Gives one entry for each item, in shelf order. An address that is no local file becomes an empty
// string, so a bad item shows up in a comparison instead of vanishing.
QStringList paths(const QVariantMap& record)
{
    QStringList result;
    for (const QVariant& item : record.value(kItems).toList()) {
        const QUrl url = Bookmarks::urlFromBookmark(item.toMap().value(QStringLiteral("data")).toByteArray());
        result.append(url.toLocalFile());
    }
    return result;
}

// The real grid with its events view, the Stash Line joined to both as the program joins it, and files
// in the test's HOME to put on shelves.
class StashlineTest : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        // Takes the place of the real player, so the tests make no sound; TearDown() puts an empty
        // one back.
        Sound::setPlayer([](const QString&) {});
        // Keeps the log lines, so that a test can count the warnings it expects.
        Log::setSink([this](const QString& line) { m_log << line; });
        stashline().reset();
        stashline().fillHooks();
        m_files = TestEnvironment::home() + QStringLiteral("/Files");
        QDir().mkpath(m_files);
        // The grid and the Stash Line must be given the same view: the tests send their events to
        // it and expect tiles and shelves to answer together.
        m_view = new EventsView;
        m_controller->setEventsView(m_view);
        stashline().setEventsView(m_view);
    }

    void TearDown() override
    {
        // Waits before the hooks go, so that an addition still being drawn ends in the test that
        // began it.
        EXPECT_TRUE(waitForAdditions());
        stashline().clearHooks();
        stashline().reset();
        // The shared controller outlives this test, so it must let go of the view before the base
        // class takes the grid down.
        stashline().setEventsView(nullptr);
        Sound::setPlayer({});
        GridFixture::TearDown();
    }

    static StashlineController& stashline() { return StashlineController::sharedStashlineController(); }

    QString file(const QString& name)
    {
        const QString path = m_files + QLatin1Char('/') + name;
        EXPECT_TRUE(writeFile(path));
        return path;
    }

    // Replaces the whole list. Tiles don't come from this call: tests save first and then build
    // the grid with showGrid().
    static void save(const QVariantList& records)
    {
        UserDefaults::standard().setObject(records, StashlineController::DefaultsKey);
    }
    static QVariantList saved() { return UserDefaults::standard().arrayForKey(StashlineController::DefaultsKey); }
    // An index past the end gives an empty map, so a missing shelf fails the comparisons instead
    // of crashing the test.
    static QVariantMap savedShelf(int index) { return saved().value(index).toMap(); }

    // The grid built, opened and laid out, as a person sees it.
    void showGrid()
    {
        // Tiles are made from the shelves saved by now. Opening and layout follow, because
        // pointOf() needs tiles that have their places.
        m_controller->prepareGrid();
        m_controller->openGrid();
        layOut();
    }

    // Waits for the thumbnails of additions to be stored.
    static bool waitForAdditions()
    {
        // The 20 s are a limit, not a delay: the wait ends as soon as nothing is pending, and
        // gives false if that doesn't happen in time.
        return TestEnvironment::waitUntil([] { return stashline().pendingAdditions() == 0; }, 20000);
    }

    // Gives the middle of a tile in the view's coordinates. The layers and the view belong to
    // different widgets, so the point goes from the tile to the host widget, to the screen, and
    // from there into the view.
    QPoint pointOf(qint64 id) const
    {
        const ActionLayerPtr tile = tileWithId(id);
        EXPECT_TRUE(tile) << "no tile " << id;
        // EXPECT_TRUE doesn't leave the function, so a missing tile needs this check before it is
        // used.
        if (!tile)
            return {};
        const QPointF p = tile->convertPointToLayer(tile->bounds().center(), nullptr);
        LayerHostWidget* host = m_controller->gridBackgroundView();
        return m_view->mapFromGlobal(host->mapToGlobal(host->fromLayerSpace(p))).toPoint();
    }

    // A drop on a tile through the events view, as a drag from another program (or this one) ends.
    bool dropOn(qint64 id, const QMimeData& mime, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        // The point is taken once, before the first event, so that enter, move and drop all hit
        // the same place even if the tiles change during the drag.
        const QPoint at = pointOf(id);
        QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &enter);
        QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &move);
        QDropEvent drop(QPointF(at), actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &drop);
        // Tells that the view took the drop, not that a shelf is stored: the events are handled
        // before sendEvent() returns, but the thumbnail is still to come.
        return drop.isAccepted();
    }
    // The mime data lives on this function's stack. An addition that goes on after the return
    // can't read from it any more.
    bool dropFiles(qint64 id, const QStringList& files)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : files)
            urls.append(QUrl::fromLocalFile(path));
        mime.setUrls(urls);
        return dropOn(id, mime);
    }

    // Sends the press that a drag is measured from; dragTo() has to come after it.
    void press(QPoint at)
    {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), m_view->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &event);
    }
    void dragTo(QPoint at)
    {
        // A move has no button of its own, hence NoButton, while the left button in the next
        // argument says that it is still held down. Without that it would be plain movement and no
        // drag.
        QMouseEvent event(QEvent::MouseMove, QPointF(at), m_view->mapToGlobal(QPointF(at)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &event);
    }

    EventsView* m_view = nullptr;
    QString m_files;
    QStringList m_log;
};

// The answer of the program the items were dropped on, told by the test in place of that program.
class ToldDropAnswer : public DropAnswer {
public:
    // Adds nothing to DropAnswer but this public constructor; the test calls answer() itself.
    ToldDropAnswer() = default;
};

} // namespace

// --- Ids and names --------------------------------------------------------------------------------

TEST_F(StashlineTest, WithoutShelvesTheGridShowsOnlyTheEmptyTile)
{
    showGrid();
    ASSERT_EQ(stashline().stashLineGridActions().size(), 1);
    const GridActionPtr empty = stashline().stashLineGridActions().first();
    EXPECT_EQ(empty->aId(), 100000);
    EXPECT_EQ(empty->name(), QStringLiteral("Stash Line"));
    EXPECT_EQ(empty->servicesKey(), QStringLiteral("Ctrl+D"));
    EXPECT_EQ(empty->type(), QStringLiteral("Stash Line"));
    EXPECT_EQ(empty->category(), 3);
    // The empty tile counts too, so the number is always one more than that of the shelves in
    // these tests.
    EXPECT_EQ(stashline().numStashlines(), 1);
    EXPECT_EQ(stashline().lastStashlineGridActionId(), 100000);
    ASSERT_TRUE(tileWithId(100000));
    EXPECT_EQ(stashline().stashlineLayer(), tileWithId(100000)) << "the layout records the empty tile";
}

TEST_F(StashlineTest, SavedShelvesGetIdsInOrderAndNamesFromTheirItems)
{
    const QStringList five = {file("1"), file("2"), file("3"), file("4"), file("5")};
    // Has no items and an icon that can't be decoded, and must still get a tile.
    QVariantMap broken = shelfRecord(QStringLiteral("none"), {});
    broken.insert(kIcon, QByteArray("not an image"));
    // The second entry is a string, not a record. It is passed over and uses up no id, so four
    // shelves come out of five entries, with the ids 100001 to 100004.
    save({shelfRecord(QStringLiteral("one.txt"), {file("one.txt")}), QStringLiteral("not a record"),
          shelfRecord(QStringLiteral("first.txt"), five), broken,
          shelfRecord(QStringLiteral("evil\u202Etxt.exe\nmore"), {file("evil.exe")})});
    showGrid();

    const QList<GridActionPtr>& actions = stashline().stashLineGridActions();
    ASSERT_EQ(actions.size(), 5);
    struct Expected {
        qint64 id;
        QString name;
    };
    // A shelf with one item shows its title and one with five shows the count; a shelf with none
    // falls back to its title, not to a count of zero.
    const std::vector<Expected> expected = {{100001, QStringLiteral("one.txt")},
                                            {100002, QStringLiteral("5 Items")},
                                            {100003, QStringLiteral("none")},
                                            // A title's direction controls and line breaks show as what they are.
                                            {100004, QStringLiteral("evil[U+202E]txt.exe\u240Amore")}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The empty tile is at index 0 of the actions, so the first shelf is at index 1.
        EXPECT_EQ(actions[qsizetype(i) + 1]->aId(), expected[i].id);
        EXPECT_EQ(actions[qsizetype(i) + 1]->name(), expected[i].name);
        EXPECT_EQ(actions[qsizetype(i) + 1]->type(), QStringLiteral("Stash Line"));
        EXPECT_TRUE(tileWithId(expected[i].id));
    }
    EXPECT_EQ(stashline().lastStashlineGridActionId(), 100004);
    EXPECT_EQ(stashline().numStashlines(), 5);
    EXPECT_EQ(stashline().numItemsAtStashlineWithaId(100002), 5);
    // The saved icon is red all over, so one pixel shows that it was used and not replaced.
    EXPECT_EQ(actions[1]->icon().pixelColor(4, 4), QColor(Qt::red));
    // An icon that doesn't decode shows the Stash Line's own image.
    EXPECT_EQ(actions[3]->icon().size(), BundleImages::imageNamed(QStringLiteral("stashline")).size());
    // The string among the records is reported in a single log line.
    EXPECT_EQ(m_log.filter(QStringLiteral("not records")).size(), 1);
}

// --- Additions ------------------------------------------------------------------------------------

TEST_F(StashlineTest, FilesDroppedOnTheEmptyTileMakeTheFirstShelfAndTheGridFollows)
{
    const QString old = file("old.txt");
    save({shelfRecord(QStringLiteral("old.txt"), {old})});
    showGrid();
    const QString a = file("a.txt");
    const QString b = file("b.txt");

    // 100000 is the empty tile: a drop on it makes a new shelf and leaves the saved ones alone.
    ASSERT_TRUE(dropFiles(100000, {a, b}));
    ASSERT_TRUE(waitForAdditions());
    ASSERT_EQ(saved().size(), 2);
    // The new shelf goes in front, so it has index 0 and the old one moves to 1.
    const QVariantMap shelf = savedShelf(0);
    EXPECT_EQ(shelf.value(kTitle).toString(), QStringLiteral("a.txt"));
    EXPECT_EQ(paths(shelf), (QStringList{a, b}));
    EXPECT_FALSE(shelf.value(kCopy).toBool());
    // Compared as a QVariant, so that a missing key fails. The key matters: a shelf without it is
    // not removed when it is dragged out.
    EXPECT_EQ(shelf.value(kLocked), QVariant(false));
    const QImage icon = QImage::fromData(shelf.value(kIcon).toByteArray(), "PNG");
    EXPECT_EQ(icon.size(), QSize(150, 150));
    EXPECT_EQ(savedShelf(1).value(kTitle).toString(), QStringLiteral("old.txt"));

    // The grid is rebuilt 0.2 s after the shelf is stored.
    Scheduler::shared().advance(0.19);
    // After 0.19 s there are still the empty tile and the old shelf. Another 0.02 s makes 0.21 s,
    // which is past the 0.2 s, and the new shelf is the third.
    EXPECT_EQ(stashline().numStashlines(), 2);
    Scheduler::shared().advance(0.02);
    ASSERT_EQ(stashline().numStashlines(), 3);
    EXPECT_EQ(stashline().stashLineGridActions()[1]->name(), QStringLiteral("2 Items"));
    EXPECT_EQ(stashline().stashLineGridActions()[2]->name(), QStringLiteral("old.txt"));
}

TEST_F(StashlineTest, FilesDroppedOnAShelfGoInFrontAndTheShelfKeepsItsPlaceAndStates)
{
    const QString a = file("a.txt");
    const QString b = file("b.txt");
    const QString c = file("c.txt");
    // The second shelf is locked and copy-only, the two states that the drop must not change.
    save({shelfRecord(QStringLiteral("first.txt"), {file("first.txt")}),
          shelfRecord(QStringLiteral("a.txt"), {a, b}, true, true)});
    showGrid();

    ASSERT_TRUE(dropFiles(100002, {c}));
    ASSERT_TRUE(waitForAdditions());
    ASSERT_EQ(saved().size(), 2);
    const QVariantMap shelf = savedShelf(1);
    EXPECT_EQ(paths(shelf), (QStringList{c, a, b}));
    // The title follows the item that is now in front, so it changes from a.txt to c.txt.
    EXPECT_EQ(shelf.value(kTitle).toString(), QStringLiteral("c.txt"));
    // Locking keeps a shelf from being removed; it doesn't keep files from being added.
    EXPECT_TRUE(shelf.value(kLocked).toBool());
    EXPECT_TRUE(shelf.value(kCopy).toBool());
    EXPECT_EQ(savedShelf(0).value(kTitle).toString(), QStringLiteral("first.txt"));
}

TEST_F(StashlineTest, OverlappingAdditionsAreBothStored)
{
    showGrid();
    const QString a = file("a.txt");
    const QString b = file("b.txt");
    ASSERT_TRUE(dropFiles(100000, {a}));
    ASSERT_TRUE(dropFiles(100000, {b}));
    // Both drops are in flight at once here. If an addition wrote back the list as it was at its
    // drop, the one that ended last would wipe out the other.
    ASSERT_EQ(stashline().pendingAdditions(), 2);
    ASSERT_TRUE(waitForAdditions());
    ASSERT_EQ(saved().size(), 2);
    // Either thumbnail may be ready first, so the order of the two shelves isn't fixed and the
    // paths are sorted before they are compared.
    QStringList held = paths(savedShelf(0)) + paths(savedShelf(1));
    held.sort();
    EXPECT_EQ(held, (QStringList{a, b}));
}

TEST_F(StashlineTest, ASaveWhileAThumbnailIsDrawnChangesNoOtherShelf)
{
    const QString x = file("x.txt");
    const QString y = file("y.txt");
    const QString z = file("z.txt");
    save({shelfRecord(QStringLiteral("x.txt"), {x}), shelfRecord(QStringLiteral("y.txt"), {y})});
    showGrid();

    // Onto the second shelf; before its thumbnail is stored the first shelf is locked and then removed.
    ASSERT_TRUE(dropFiles(100002, {z}));
    // Both calls change the saved list while the addition to 100002 is pending. That shelf moves
    // from index 1 to index 0, so the addition must still find it after its place has changed.
    stashline().setStashlineLockingWithaId(100001, true);
    stashline().removeItems(100001, true);
    ASSERT_EQ(saved().size(), 1);
    ASSERT_TRUE(waitForAdditions());

    ASSERT_EQ(saved().size(), 1);
    // One shelf is left, with z.txt in front of y.txt: the addition reached its shelf and didn't
    // bring back the one with x.txt.
    EXPECT_EQ(paths(savedShelf(0)), (QStringList{z, y}));
    // And a shelf removed while its thumbnail is drawn is not made again.
    m_controller->prepareGrid();
    // Since the rebuild above, 100001 is the id of the shelf with z.txt and y.txt.
    ASSERT_TRUE(dropFiles(100001, {x}));
    stashline().removeItems(100001, false);
    ASSERT_TRUE(waitForAdditions());
    EXPECT_TRUE(saved().isEmpty());
}

TEST_F(StashlineTest, PromisedFilesMoveIntoTheirOwnFolderAndMakeACopyOnlyShelf)
{
    showGrid();
    // An image dragged out of a web page: contents, no local file.
    QMimeData mime;
    mime.setUrls({QUrl(QStringLiteral("https://example.invalid/images/cat.png"))});
    mime.setData(QStringLiteral("image/png"), png(Qt::blue));
    ASSERT_TRUE(dropOn(100000, mime));
    // Each check moves the clock by 0.01 s, because work put off on the Scheduler would otherwise
    // stand still during the wait. The end is told by the saved list, which has no shelf before
    // this drop.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [] {
            Scheduler::shared().advance(0.01);
            return !UserDefaults::standard().arrayForKey(StashlineController::DefaultsKey).isEmpty();
        },
        20000));

    const QVariantMap shelf = savedShelf(0);
    const QStringList held = paths(shelf);
    ASSERT_EQ(held.size(), 1);
    const QFileInfo item(held.first());
    // The name comes from the last part of the web address, as the contents have none of their
    // own.
    EXPECT_EQ(item.fileName(), QStringLiteral("cat.png"));
    EXPECT_TRUE(
        item.absolutePath().startsWith(DirectoryLocations::filePromiseDirectory() + QStringLiteral("/QvFilePromise-")))
        << held.first().toStdString();
    // Reads the file back as an image: a file with the right name but without the dropped contents
    // would fail here.
    EXPECT_EQ(QImage(held.first()).pixelColor(1, 1), QColor(Qt::blue));
    // A copy-only shelf offers nothing but copying when it is dragged out again.
    EXPECT_TRUE(shelf.value(kCopy).toBool());
    EXPECT_EQ(shelf.value(kTitle).toString(), QStringLiteral("cat.png"));
    // Nothing is left behind in the drop's own folder.
    QDirIterator left(PasteboardFiles::promiseFolderPath(), QDir::Files | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    // The message is built only when the check fails, so next() isn't called on an iterator that
    // has come to its end.
    EXPECT_FALSE(left.hasNext()) << left.next().toStdString();
}

// --- Dragging out ----------------------------------------------------------------------------------

TEST_F(StashlineTest, APressOnAShelfAndTenPointsOfMovementStartADragOfItsItems)
{
    // The second file exists while its bookmark is made and is deleted after the record is saved.
    // The shelf so holds two items, of which one can still be dragged.
    const QString a = file("a.txt");
    save({shelfRecord(QStringLiteral("a.txt"), {a, file("gone.txt")}, false, true)});
    QFile::remove(m_files + QStringLiteral("/gone.txt"));
    showGrid();

    // The empty tile can't be dragged.
    const QPoint empty = pointOf(100000);
    press(empty);
    dragTo(empty + QPoint(30, 0));
    // 30 points would be enough on a shelf; 0 means that no shelf has been dragged.
    EXPECT_EQ(stashline().lastStashlineIdDraggedFrom(), 0);

    const QPoint shelf = pointOf(100001);
    press(shelf);
    EXPECT_EQ(stashline().actionLayer(), tileWithId(100001));
    // The distance counts from the press, not from the last move: 9 points do nothing, and the
    // later move to 10 starts the drag.
    dragTo(shelf + QPoint(9, 0));
    EXPECT_EQ(stashline().lastStashlineIdDraggedFrom(), 0) << "9 points start no drag";
    // The item whose file is gone is left out, though it is still in the record.
    EXPECT_EQ(stashline().urlsForStashlineWithaId(100001), (QList<QUrl>{QUrl::fromLocalFile(a)}));
    // The drag image starts 7 points left of and 15 below the tile under the pointer.
    const ActionLayerPtr tile = tileWithId(100001);
    // A pointer 20 points right of and 30 above the tile's origin shows both offsets: 20 + 7 = 27
    // and 30 + 15 = 45. The point goes in by the view's coordinates and the origin comes back in
    // those of the layers.
    const QPointF pointer = tile->convertPointToLayer(QPointF(20, 30), nullptr);
    LayerHostWidget* host = m_controller->gridBackgroundView();
    const QPointF inView = m_view->mapFromGlobal(host->mapToGlobal(host->fromLayerSpace(pointer)));
    const QPointF origin = stashline().calculateDragImageOrigin(inView);
    EXPECT_NEAR(pointer.x() - origin.x(), 27, 0.01);
    EXPECT_NEAR(pointer.y() - origin.y(), 45, 0.01);

    // On this platform the drag ends at once, dropped nowhere: the shelf stays.
    dragTo(shelf + QPoint(10, 0));
    EXPECT_EQ(stashline().lastStashlineIdDraggedFrom(), 100001);
    // The record was saved with copy set, so moving and linking aren't offered.
    EXPECT_EQ(stashline().sourceOperationMask(), Qt::CopyAction) << "a copy-only shelf";
    EXPECT_FALSE(stashline().dragInProgress());
    EXPECT_EQ(saved().size(), 1);
}

TEST_F(StashlineTest, AShelfDragEnablesTheTilesForItsOwnItemsFromItsStart)
{
    // Two user actions: one takes only text, the other only files.
    const auto install = [](const QString& name, const QString& handles) {
        const QString folder = DirectoryLocations::userActionsDirectory();
        EXPECT_TRUE(writeFile(folder + QLatin1Char('/') + name + QStringLiteral(".quorvane"),
                              QStringLiteral("# Quorvane Action Info\n# Name: %1\n# Description: A test action.\n"
                                             "# Creator: Quorvane tests\n# URL: https://example.invalid/tests\n"
                                             "# Handles: %2\n# Events: Dragged\n\ndef dragged\nend\n")
                                  .arg(name, handles)
                                  .toUtf8()));
        // The parsed actions are cached, so a file written just now might not be seen without
        // this.
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
        GridAction tile;
        tile.setName(name);
        tile.setType(name);
        tile.setCategory(2);
        tile.setPosition(0);
        // Gives the id of the new tile, by which the test finds it in the grid later.
        return GridDatabase::sharedGridDatabase().addAction(tile.actionDict(), {});
    };
    const qint64 words = install(QStringLiteral("Words Only"), QStringLiteral("Text"));
    const qint64 files = install(QStringLiteral("Files Only"), QStringLiteral("Files"));
    save({shelfRecord(QStringLiteral("a.txt"), {file("a.txt")})});
    showGrid();
    // The drag seen before was text.
    m_controller->setLastDragSender(PasteboardData::withText(QStringLiteral("some words")));

    const QPoint shelf = pointOf(100001);
    press(shelf);
    // 12 points are past the 10 that start a drag.
    dragTo(shelf + QPoint(0, 12));
    ASSERT_EQ(stashline().lastStashlineIdDraggedFrom(), 100001);
    // The start of the drag must replace the text remembered from before with the shelf's file
    // names. With the old text the two tiles would be enabled the wrong way round.
    EXPECT_TRUE(m_controller->lastDragSender().hasType(PasteboardType::Filenames));
    EXPECT_TRUE(tileWithId(words)->disabled()) << "the shelf holds no text";
    EXPECT_FALSE(tileWithId(files)->disabled()) << "the shelf holds a file";
}

TEST_F(StashlineTest, ADropElsewhereRemovesAnUnlockedShelfOnly)
{
    struct Case {
        const char* name;
        // No value stands for a record without the key, which must not be taken for an unlocked
        // one.
        std::optional<bool> locked;
        Qt::DropAction operation;
        bool stays;
    };
    const std::vector<Case> cases = {
        {"unlocked, copied", false, Qt::CopyAction, false},
        {"unlocked, moved", false, Qt::MoveAction, false},
        {"locked", true, Qt::CopyAction, true},
        {"without a locked key", std::nullopt, Qt::CopyAction, true},
        {"dropped nowhere", false, Qt::IgnoreAction, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one controller, so the drag of the round before is forgotten first.
        stashline().reset();
        const QString a = file("a.txt");
        save({shelfRecord(QStringLiteral("a.txt"), {a}, c.locked)});
        showGrid();
        const QPoint shelf = pointOf(100001);
        press(shelf);
        dragTo(shelf + QPoint(0, 12));
        ASSERT_EQ(stashline().lastStashlineIdDraggedFrom(), 100001);
        // The shelf isn't copy-only, so the other program may choose among all three.
        EXPECT_EQ(stashline().sourceOperationMask(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);

        // The drag started above has already ended, dropped nowhere. This call reports the end
        // again with the operation of the case, for the shelf that was dragged last.
        stashline().draggingEnded(c.operation);
        // The record goes at once, or stays for good; just the tiles wait for the rebuild.
        EXPECT_EQ(saved().size(), c.stays ? 1 : 0);
        EXPECT_TRUE(QFileInfo::exists(a)) << "no file is deleted";
        Scheduler::shared().advance(0.29);
        // At 0.29 s the tile of a removed shelf is still there beside the empty one. At 0.31 s the
        // rebuild has run and only shelves still saved are shown.
        EXPECT_EQ(stashline().numStashlines(), 2);
        Scheduler::shared().advance(0.02);
        EXPECT_EQ(stashline().numStashlines(), c.stays ? 2 : 1) << "the grid is rebuilt 0.3 s later";
    }
}

// Another program that accepted the drag while the pointer moved may still refuse it at the drop, and
// Qt reports only the earlier acceptance: the shelf goes when that program's own answer says it took
// the items, which may come after the drag has ended here.
TEST_F(StashlineTest, AShelfDroppedOnAnotherProgramGoesOnlyWhenThatProgramSaysItTookTheItems)
{
    enum When { BeforeTheEnd, AfterTheEnd, Never };
    struct Case {
        const char* name;
        When when;
        bool took;
        bool stays;
    };
    // In the last case the answer is never given, so its value of took plays no part; the shelf
    // stays because nobody said that the items were taken.
    const std::vector<Case> cases = {
        {"took them", BeforeTheEnd, true, false},
        {"refused at the drop", BeforeTheEnd, false, true},
        {"took them, told later", AfterTheEnd, true, false},
        {"refused, told later", AfterTheEnd, false, true},
        {"never answered", Never, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stashline().reset();
        save({shelfRecord(QStringLiteral("a.txt"), {file("a.txt")})});
        showGrid();
        const QPoint shelf = pointOf(100001);
        press(shelf);
        dragTo(shelf + QPoint(0, 12));
        ASSERT_EQ(stashline().lastStashlineIdDraggedFrom(), 100001);

        std::unique_ptr<DropAnswer> answer = std::make_unique<ToldDropAnswer>();
        // The controller becomes the owner of the answer below. This pointer turns null when the
        // answer is deleted, so the test can use it later and see whether it is still there.
        QPointer<DropAnswer> heard = answer.get();
        if (c.when == BeforeTheEnd)
            answer->answer(c.took);
        stashline().draggingEnded(Qt::CopyAction, std::move(answer));
        // The drag is over here even while the answer is still awaited.
        EXPECT_FALSE(stashline().dragInProgress());
        if (c.when == AfterTheEnd) {
            // The operation reported was a copy, which alone would remove an unlocked shelf; with
            // an answer to wait for, it doesn't.
            EXPECT_EQ(saved().size(), 1) << "nothing goes before the answer";
            ASSERT_TRUE(heard);
            heard->answer(c.took);
        }
        if (c.when == Never) {
            Scheduler::shared().advance(StashlineController::DragDataLifetime);
            // An object given to deleteLater() goes when its event is handled. Moving the
            // Scheduler's clock doesn't do that, so the test has these events handled itself.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(heard) << "the answer is no longer waited for once the drag's data is gone";
        }
        EXPECT_EQ(saved().size(), c.stays ? 1 : 0);
        // The full delay has passed after this, so the count shows the tiles after the rebuild:
        // two with the shelf, one without.
        Scheduler::shared().advance(StashlineController::RebuildAfterDragOutDelay);
        EXPECT_EQ(stashline().numStashlines(), c.stays ? 2 : 1);
    }
}

// The end of a shelf's drag is reported once the drag no longer counts, so that the open grid's tiles
// are enabled again for no drag.
TEST_F(StashlineTest, TheEndOfAShelfDragIsReportedAfterTheDragStateHasEnded)
{
    save({shelfRecord(QStringLiteral("a.txt"), {file("a.txt")})});
    showGrid();
    std::vector<bool> inProgressAtTheEnd;
    // The hook notes the drag state at the moment of the call; looking at it after the drag
    // couldn't show which of the two came first.
    GridControllerHooks::shared().mouseUp = [&] { inProgressAtTheEnd.push_back(stashline().dragInProgress()); };
    const QPoint shelf = pointOf(100001);
    press(shelf);
    // On this platform the drag ends at once.
    dragTo(shelf + QPoint(0, 12));
    ASSERT_EQ(stashline().lastStashlineIdDraggedFrom(), 100001);
    // The lambda refers to a local variable of this test, so it must not stay in the shared hooks.
    GridControllerHooks::shared().mouseUp = nullptr;
    // Comparing the whole list also checks the number of calls: one report, made when no drag was
    // in progress.
    EXPECT_EQ(inProgressAtTheEnd, std::vector<bool>{false});
}

TEST_F(StashlineTest, AShelfDroppedOnAnotherMergesIntoItUnlessItIsLocked)
{
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked source" : "unlocked source");
        stashline().reset();
        const QString x = file("x.txt");
        const QString y = file("y.txt");
        // Only the source shelf's lock changes between the rounds; the target is unlocked in both.
        save({shelfRecord(QStringLiteral("x.txt"), {x}), shelfRecord(QStringLiteral("y.txt"), {y}, locked)});
        showGrid();

        // Shelf 100002 is dragged out, then its items dropped on 100001 by this program.
        const QPoint source = pointOf(100002);
        press(source);
        dragTo(source + QPoint(15, 0));
        ASSERT_EQ(stashline().lastStashlineIdDraggedFrom(), 100002);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(y)});
        // Only a drag that started in this program has a source; the view itself stands in as it.
        PasteboardData pasteboard = PasteboardData::fromMimeData(&mime, Qt::CopyAction, true);
        // Index 2 is shelf 100002, the one just dragged, and index 1 is 100001. The same data is
        // refused by the first and taken by the second.
        EXPECT_FALSE(m_view->eventsHandler().canHandleDragForAction(stashline().stashLineGridActions()[2], pasteboard))
            << "not back onto its own shelf";
        ASSERT_TRUE(m_view->eventsHandler().canHandleDragForAction(stashline().stashLineGridActions()[1], pasteboard));
        m_view->eventsHandler().performActionDrag(stashline().stashLineGridActions()[1], pasteboard, true);
        // Comes after the drop, as in a real drag, and may remove the source while the addition to
        // the target is still pending.
        stashline().draggingEnded(Qt::CopyAction);
        ASSERT_TRUE(waitForAdditions());

        // An unlocked source is gone, which leaves the merged shelf. A locked one stays, so y.txt
        // is then on both shelves.
        ASSERT_EQ(saved().size(), locked ? 2 : 1);
        EXPECT_EQ(paths(savedShelf(0)), (QStringList{y, x}));
        if (locked) {
            EXPECT_EQ(paths(savedShelf(1)), QStringList{y});
        }
        // Merging moves entries between records; the file itself is left where it is.
        EXPECT_TRUE(QFileInfo::exists(y));
    }
}

// --- Locking, removal and clearing ------------------------------------------------------------------

TEST_F(StashlineTest, LockingIsSavedAndShownAtOnce)
{
    save(
        {shelfRecord(QStringLiteral("a.txt"), {file("a.txt")}), shelfRecord(QStringLiteral("b.txt"), {file("b.txt")})});
    showGrid();
    EXPECT_FALSE(tileWithId(100002)->shouldDrawLockIcon());

    stashline().setStashlineLockingWithaId(100002, true);
    // The second record changes and the first doesn't: id 100002 stands for index 1.
    EXPECT_TRUE(savedShelf(1).value(kLocked).toBool());
    EXPECT_FALSE(savedShelf(0).value(kLocked).toBool());
    EXPECT_TRUE(stashline().isStashlineLockedWithaId(100002));
    // The tile is looked up again after the change, with no step of the clock in between.
    ASSERT_TRUE(tileWithId(100002)) << "the grid is rebuilt at once";
    EXPECT_TRUE(tileWithId(100002)->shouldDrawLockIcon());
    // The empty tile and an id without a shelf both count as not locked.
    EXPECT_FALSE(stashline().isStashlineLockedWithaId(100000));
    EXPECT_FALSE(stashline().isStashlineLockedWithaId(100009));

    stashline().setStashlineLockingWithaId(100002, false);
    EXPECT_FALSE(stashline().isStashlineLockedWithaId(100002));
}

TEST_F(StashlineTest, ClearingDeletesOnlyFoldersOfPromisedFilesNoOtherShelfUses)
{
    const QString promised = DirectoryLocations::filePromiseDirectory();
    // Each path is a case of its own: this one is alone in its folder, shared1 and shared2 have
    // one together, loose lies directly in the promised-files folder, and the lookalike and
    // outside lie elsewhere.
    const QString own = promised + QStringLiteral("/QvFilePromise-own/a.txt");
    const QString lookalike =
        DirectoryLocations::applicationSupportDirectory() + QStringLiteral("/Promised Files2/b.txt");
    const QString outside = TestEnvironment::home() + QStringLiteral("/Outside/c.txt");
    const QString shared1 = promised + QStringLiteral("/QvFilePromise-shared/d.txt");
    const QString shared2 = promised + QStringLiteral("/QvFilePromise-shared/e.txt");
    const QString loose = promised + QStringLiteral("/f.txt");
    // Shares a shelf with a promised file, but is an ordinary file of the user and must outlive
    // the shelf.
    const QString users = file("u.txt");
    for (const QString& path : {own, lookalike, outside, shared1, shared2, loose})
        ASSERT_TRUE(writeFile(path));
    // A folder of the promised-files folder that is a link to one outside it.
    ASSERT_TRUE(QFile::link(QFileInfo(outside).absolutePath(), promised + QStringLiteral("/QvFilePromise-link")));
    // By its text this path lies among the promised files, while the file is really in the Outside
    // folder. Going by the text alone would delete a folder that isn't the program's.
    const QString throughLink = promised + QStringLiteral("/QvFilePromise-link/c.txt");

    // Six shelves with the ids 100001 to 100006. The fourth and the fifth hold the two files of
    // the shared folder.
    save({shelfRecord(QStringLiteral("a"), {own, users}), shelfRecord(QStringLiteral("b"), {lookalike}),
          shelfRecord(QStringLiteral("c"), {throughLink}), shelfRecord(QStringLiteral("d"), {shared1}),
          shelfRecord(QStringLiteral("e"), {shared2}), shelfRecord(QStringLiteral("f"), {loose})});
    showGrid();

    // The delete button of a shelf in edit mode: the folder stays while another shelf holds items there.
    tileWithId(100004)->gridAction()->remove();
    // Shelf d is gone, but shelf e still holds e.txt in the same folder.
    EXPECT_TRUE(QFileInfo::exists(shared2));
    Scheduler::shared().advance(0.01);
    // Five shelves and the empty tile. A step of 0.01 s is enough here, unlike after a drag out.
    ASSERT_EQ(stashline().numStashlines(), 6);

    stashline().removeStashlines();
    EXPECT_TRUE(saved().isEmpty());
    // The key itself is gone; an empty list left under it would pass the line above but not this
    // one.
    EXPECT_FALSE(UserDefaults::standard().hasStoredValue(StashlineController::DefaultsKey));
    EXPECT_EQ(stashline().numStashlines(), 1) << "the grid is rebuilt";
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(own).absolutePath()));
    // This folder outlived the removal of shelf d and goes now, as no shelf uses it any more.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(shared1).absolutePath()));
    EXPECT_TRUE(QFileInfo::exists(users));
    EXPECT_TRUE(QFileInfo::exists(lookalike));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(loose)) << "the promised-files folder itself stays";
    EXPECT_TRUE(QFileInfo(promised).isDir());
}

TEST_F(StashlineTest, LaunchEmptiesThePromisedFilesFolderOnlyWithoutShelves)
{
    const QString promised = DirectoryLocations::filePromiseDirectory();
    const QString item = promised + QStringLiteral("/QvFilePromise-1/a.txt");
    const QString outside = file("kept.txt");
    // The folder gets three kinds of entry: a subfolder with a file, a hidden file and a link to a
    // folder outside.
    ASSERT_TRUE(writeFile(item));
    ASSERT_TRUE(writeFile(promised + QStringLiteral("/.hidden")));
    ASSERT_TRUE(QFile::link(m_files, promised + QStringLiteral("/link")));

    save({shelfRecord(QStringLiteral("a.txt"), {item})});
    stashline().removeStashlinePromisedFilesDir();
    // One saved shelf is enough to keep the folder as it is, since its items may lie there.
    EXPECT_TRUE(QFileInfo::exists(item));

    // Puts a string where the list was. A value that isn't a list holds no shelves, so the folder
    // is now emptied.
    UserDefaults::standard().setObject(QString(), StashlineController::DefaultsKey);
    stashline().removeStashlinePromisedFilesDir();
    // Hidden and System have to be asked for, or a leftover hidden file or broken link would go
    // unnoticed and the folder would pass as empty.
    EXPECT_TRUE(QDir(promised).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    // The link leads to the folder that holds kept.txt, so a deletion that went through it would
    // have taken this file.
    EXPECT_TRUE(QFileInfo::exists(outside)) << "a link is removed, not followed";
}
