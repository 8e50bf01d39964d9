// Grids larger than their screen: the icon size drawn, the window that stays within the screen's
// room, and the tiles that scroll under the toolbar row by the wheel, keys and drags near the
// viewport's edges, with presses and drops landing on the tile under the pointer. A real grid and
// events view on the offscreen platform (800 x 800), time on the Scheduler's fake clock.
#include "EventsView.h"

#include "ActionFileParser.h"
#include "ActionLayer.h"
#include "CALayerButton.h"
#include "DirectoryLocations.h"
#include "DrawnLines.h"
#include "EventsHandlerHooks.h"
#include "GridBackground.h"
#include "GridDatabase.h"
#include "GridControllerHooks.h"
#include "GridDivider.h"
#include "GridLayer.h"
#include "GridTestSupport.h"
#include "GridWindow.h"
#include "HeapRelease.h"
#include "Icons.h"
#include "LayerHostWidget.h"
#include "Scheduler.h"
#include "Sound.h"
#include "StatusItemFrameSource.h"
#include "Task.h"
#include "TasksController.h"
#include "TestEnvironment.h"
#include "TextLayer.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

class FakeStatusItem : public StatusItemFrameSource {
public:
    std::optional<QRectF> frameOnScreen(QScreen*) const override { return frame; }
    std::optional<QRectF> frame;
};

// Items 26 x 22 points in a panel along the top or the bottom of the 800 x 800 screen (y up).
const QRectF TopItem(400, 778, 26, 22);
const QRectF BottomItem(400, 0, 26, 22);

TEST(GridRoomTest, TheRoomEndsAtTheItemAndTheWorkArea)
{
    const QRectF screen(0, 0, 1280, 800);
    // A work area that leaves a 24-point panel out at the top.
    const QRectF underPanel(0, 0, 1280, 776);
    struct Case {
        const char* what;
        QRectF item;
        bool known;
        QRectF area;
        QSizeF room;
    };
    const Case cases[] = {
        {"top panel: from the arrow's tip down", QRectF(1240, 778, 26, 22), true, screen, QSizeF(1280, 790)},
        {"bottom panel: from the arrow's tip up", QRectF(1240, 0, 26, 22), true, screen, QSizeF(1280, 790)},
        {"top panel outside the work area", QRectF(1240, 778, 26, 22), true, underPanel, QSizeF(1280, 788)},
        {"item not known: the whole area", QRectF(600, 300, 26, 22), false, screen, QSizeF(1280, 800)},
        {"item beyond the area's top edge", QRectF(600, 900, 26, 22), true, screen, QSizeF(1280, 812)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridController::roomForGrid(c.item, c.known, c.area), c.room) << c.what;
}

class GridScrollTest : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
        Sound::setPlayer([](const QString&) {});
        EventsHandlerHooks::shared().closeGrid = [this] { m_controller->closeGrid(); };
        m_statusItem.frame = TopItem;
        m_controller->setStatusItem(&m_statusItem);
        m_view = new EventsView;
        m_controller->setEventsView(m_view);
        EventsView::specialActionsHooks().toggleSpecialActionsSection = [this] {
            m_controller->toggleSpecialActionsSection();
        };
    }

    void TearDown() override
    {
        waitForTasksToEnd();
        m_controller->setStatusItem(nullptr);
        EventsHandlerHooks::shared() = EventsHandlerHooks();
        EventsView::specialActionsHooks() = EventsView::SpecialActionsHooks();
        Sound::setPlayer({});
        GridFixture::TearDown();
    }

    // 250 folder tiles, then a script tile that takes clicks and dropped text, last of all.
    void storeLongGrid(int folders = 250, const QString& lastName = QStringLiteral("Text Action"))
    {
        m_folderTiles = storeTiles(FolderOrAppCategoryId, folders);
        const QString path = DirectoryLocations::userActionsDirectory() + QStringLiteral("/Text Action.quorvane");
        QDir().mkpath(DirectoryLocations::userActionsDirectory());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Quorvane Action Info\n# Name: Text Action\n# Description: A test action.\n"
                   "# Creator: Quorvane tests\n# URL: https://example.invalid/tests\n"
                   "# Handles: Text\n# Events: Clicked, Dragged\n\ndef clicked\nend\n\ndef dragged\nend\n");
        file.close();
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
        GridAction tile;
        tile.setName(lastName);
        tile.setType(QStringLiteral("Text Action"));
        tile.setCategory(ActionsCategoryId);
        tile.setUsingDefaultIcon(false);
        m_lastId =
            GridDatabase::sharedGridDatabase().addAction(tile.actionDict(), {{QStringLiteral("path"), m_folder}});
        ASSERT_GT(m_lastId, 0);
        QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
        icon.fill(tileColor(7));
        Icons::sharedIcons().saveIcon(icon, m_lastId);
    }

    void open()
    {
        m_controller->prepareGrid();
        m_controller->openGrid();
        Scheduler::shared().advance(1);
        layOut();
    }

    GridLayer& gridLayer() const { return *m_controller->gridLayout()->gridLayer(); }

    // A layer's centre in the events view.
    QPoint pointOf(const LayerPtr& layer) const
    {
        layOut();
        const QPointF p = layer->convertPointToLayer(layer->bounds().center(), nullptr);
        LayerHostWidget* host = m_controller->gridBackgroundView();
        return m_view->mapFromGlobal(host->mapToGlobal(host->fromLayerSpace(p))).toPoint();
    }
    // A point of the view at a height of the grid layer (y up), at the first column.
    QPoint pointAtGridY(double y) const
    {
        const QPointF p = gridLayer().convertPointToLayer(QPointF(20, y), nullptr);
        LayerHostWidget* host = m_controller->gridBackgroundView();
        return m_view->mapFromGlobal(host->mapToGlobal(host->fromLayerSpace(p))).toPoint();
    }
    void layOut() const
    {
        // Icons not decoded at their drawn size yet arrive from worker threads.
        EXPECT_TRUE(TestEnvironment::waitUntil([] { return Icons::sharedIcons().displayCopiesArrived(); },
                                               TestEnvironment::IconsDecodedTimeoutMs));
        LayerTransaction::flush();
        m_controller->gridBackground()->layoutIfNeeded();
    }

    void mouse(QEvent::Type type, QPoint at)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, QPointF(at), QPointF(m_view->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_view, &event);
    }
    void key(int code)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(m_view, &event);
    }
    void wheel(int notches)
    {
        const QPoint at = m_view->rect().center();
        QWheelEvent event(QPointF(at), QPointF(m_view->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_view, &event);
    }
    void dragTo(QPoint at, const QMimeData& mime)
    {
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view, &move);
    }

    static qsizetype tasksOf(qint64 id)
    {
        qsizetype count = 0;
        for (const auto& task : TasksController::sharedTasksController().tasks())
            count += task->gridAction() && task->gridAction()->aId() == id;
        return count;
    }

    FakeStatusItem m_statusItem;
    EventsView* m_view = nullptr;
    QList<qint64> m_folderTiles;
    qint64 m_lastId = 0;
};

// The grid fits as it is, is drawn smaller to fit, or scrolls at the slider's smallest size; the
// window stays on the screen by the item and the stored size is kept for a larger screen.
TEST_F(GridScrollTest, TheGridFitsShrinksOrScrollsWithinTheScreen)
{
    struct Case {
        const char* what;
        int tiles;
        int storedSize;
        QRectF item;
    };
    const Case cases[] = {
        {"fits as it is", 12, 64, TopItem},
        {"the slider's largest size shrinks to the screen's width", 12, 200, TopItem},
        {"too tall: shrinks to the room's height", 80, 64, TopItem},
        {"too tall at the smallest size: scrolls", 250, 64, TopItem},
        {"too tall at the smallest size, on a bottom panel: scrolls", 250, 64, BottomItem},
    };
    int stored = 0;
    for (const Case& c : cases) {
        storeTiles(ActionsCategoryId, c.tiles - stored, stored);
        stored = c.tiles;
        UserDefaults::standard().setObject(c.storedSize, QStringLiteral("GridIconSize"));
        m_statusItem.frame = c.item;
        open();

        const GridLayout& layout = *m_controller->gridLayout();
        const QRectF frame = m_controller->gridWindow()->frame();
        const qint64 smallest = m_controller->minimumIconSize();
        const qint64 size = layout.iconSize();
        EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("GridIconSize")), c.storedSize) << c.what;
        // Within the 800 x 800 screen, and reaching at most 12 points into the item.
        EXPECT_GE(frame.x(), 0) << c.what;
        EXPECT_LE(frame.x() + frame.width(), 800) << c.what;
        EXPECT_GE(frame.y(), c.item.y() == 0 ? 22 - 12 : 0) << c.what;
        EXPECT_LE(frame.y() + frame.height(), c.item.y() == 0 ? 800 : 778 + 12) << c.what;
        EXPECT_EQ(frame.width(), layout.gridWidth()) << c.what;
        if (c.tiles == 12 && c.storedSize == 64) {
            EXPECT_EQ(size, 64) << c.what;
            EXPECT_EQ(frame.size(), QSizeF(529, 410)) << c.what;
        } else if (c.tiles < 250) {
            // The largest size that fits: one point more would not.
            EXPECT_LT(size, c.storedSize) << c.what;
            EXPECT_GT(size, smallest) << c.what;
            EXPECT_LE(layout.gridWidthForIconSize(size), 800) << c.what;
            EXPECT_LE(layout.gridHeightForIconSize(size), 790) << c.what;
            EXPECT_TRUE(layout.gridWidthForIconSize(size + 1) > 800 || layout.gridHeightForIconSize(size + 1) > 790)
                << c.what;
        } else {
            EXPECT_EQ(size, smallest) << c.what;
            EXPECT_EQ(frame.height(), 790) << c.what;
            EXPECT_EQ(m_controller->maximumTileScroll(), layout.gridHeight() - 790) << c.what;
        }
        const bool scrolls = c.tiles == 250;
        EXPECT_EQ(m_controller->tileViewport().has_value(), scrolls) << c.what;
        EXPECT_EQ(m_controller->maximumTileScroll() > 0, scrolls) << c.what;
        if (!scrolls) {
            EXPECT_EQ(frame.height(), layout.gridHeight()) << c.what;
        }
        m_controller->closeGrid();
        Scheduler::shared().advance(1);
    }
}

// Scrolled, the tiles move up under the toolbar row, which stays; what the pointer is over, shows
// and takes a press is the scrolled tile; a layout afterwards keeps every place.
// However the grid was opened, while the icons of a new build were still being read (as a later
// launch's --toggle-grid during start-up does) or once they were, its close leaves the same tiles
// holding an icon at its drawn size: those it drew. The tiles out of view hold none, and the icon
// store keeps no copy of theirs.
TEST_F(GridScrollTest, AClosedGridKeepsTheSameIconsHoweverItWasOpened)
{
    storeTiles(ActionsCategoryId, 250);
    UserDefaults::standard().setObject(64, QStringLiteral("GridIconSize"));
    struct Case {
        const char* what;
        bool whileReading;
    };
    const Case cases[] = {{"opened while its icons are read", true}, {"opened once they were read", false}};
    std::optional<qsizetype> keptInEarlierCase;
    for (const Case& c : cases) {
        const int releasesBefore = HeapRelease::releaseCount();
        m_controller->prepareGrid();
        if (c.whileReading) {
            ASSERT_FALSE(Icons::sharedIcons().displayCopiesArrived()) << c.what;
        } else {
            ASSERT_TRUE(TestEnvironment::waitUntil(
                [&] {
                    return Icons::sharedIcons().displayCopiesArrived() && HeapRelease::releaseCount() > releasesBefore;
                },
                TestEnvironment::IconsDecodedTimeoutMs))
                << c.what;
        }
        m_controller->openGrid();
        Scheduler::shared().advance(1);
        layOut();
        m_controller->gridBackgroundView()->renderToImage(1);
        const QList<ActionLayerPtr> tiles = m_controller->gridLayout()->currentGridActionLayers()[ActionsCategoryId];
        ASSERT_EQ(tiles.size(), 250) << c.what;
        const qsizetype drawn = std::count_if(tiles.begin(), tiles.end(), [](const ActionLayerPtr& tile) {
            return tile->iconDrawn() && !tile->icon().isNull();
        });
        ASSERT_GT(drawn, 0) << c.what;
        ASSERT_LT(drawn, 250) << c.what << ": the grid scrolls, so some tiles are out of view";

        const int releasesOpen = HeapRelease::releaseCount();
        m_controller->closeGrid();
        Scheduler::shared().advance(1);
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return HeapRelease::releaseCount() > releasesOpen; })) << c.what;
        qsizetype holding = 0;
        for (const ActionLayerPtr& tile : tiles) {
            if (!tile->icon().isNull()) {
                ++holding;
                EXPECT_TRUE(tile->iconDrawn()) << c.what;
                continue;
            }
            const int side = qCeil(64 * m_controller->contentsScale());
            const QSize pixels(side, side);
            // Nor does the icon store hold it: asking for it starts a read.
            EXPECT_TRUE(Icons::sharedIcons().getIcon(*tile->gridAction(), pixels, [](const QImage&) {}).isNull())
                << c.what;
        }
        EXPECT_EQ(holding, drawn) << c.what;
        if (keptInEarlierCase) {
            EXPECT_EQ(holding, *keptInEarlierCase) << c.what;
        }
        keptInEarlierCase = holding;
        ASSERT_TRUE(TestEnvironment::waitUntil([] { return Icons::sharedIcons().displayCopiesArrived(); },
                                               TestEnvironment::IconsDecodedTimeoutMs));
    }
}

TEST_F(GridScrollTest, TilesScrollUnderTheToolbarWhichStaysAndHitsFollowTheTiles)
{
    storeLongGrid();
    open();
    ASSERT_TRUE(m_controller->tileViewport());
    const QRectF viewport = *m_controller->tileViewport();
    const std::shared_ptr<CALayerButton> toggle = m_controller->gridLayout()->toggleSpecialActionsButton();
    const QRectF toggleFrame = toggle->frame();
    const ActionLayerPtr third = tileWithId(m_folderTiles.at(2));
    const QRectF thirdFrame = third->frame();

    // Three rows up: the first rows go under the toolbar, which keeps its place.
    const double row = double(m_controller->gridLayout()->iconSize() + GridLayout::RowGap);
    EXPECT_TRUE(m_controller->scrollTilesBy(3 * row));
    EXPECT_EQ(m_controller->tileScrollOffset(), 3 * row);
    layOut();
    EXPECT_EQ(toggle->frame(), toggleFrame);
    EXPECT_EQ(third->frame(), thirdFrame.translated(0, 3 * row));
    EXPECT_GT(third->frame().y(), viewport.y() + viewport.height()) << "the tile went up under the toolbar";
    EXPECT_EQ(m_view->getActiveLayer(pointOf(toggle)), toggle);
    EXPECT_NE(m_view->getActiveLayer(pointOf(third)), third) << "a tile scrolled out takes no press";

    // A new layout places everything where the scroll put it.
    const ActionLayerPtr later = tileWithId(m_folderTiles.at(60));
    const QRectF laterFrame = later->frame();
    gridLayer().setNeedsLayout();
    layOut();
    EXPECT_EQ(later->frame(), laterFrame);
    EXPECT_EQ(toggle->frame(), toggleFrame);
    EXPECT_EQ(m_view->getActiveLayer(pointOf(later)), later);

    // What shows: a tile in the viewport in its colour; the scrolled-out tile nowhere over the toolbar.
    const QImage image = m_controller->gridBackgroundView()->renderToImage(1);
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16 &&
               std::abs(a.blue() - b.blue()) < 16;
    };
    EXPECT_TRUE(near(image.pixelColor(pointOf(later)), tileColor(60)));
    EXPECT_FALSE(near(image.pixelColor(pointOf(third)), tileColor(2)));

    // The scroll stops at both ends.
    EXPECT_FALSE(m_controller->scrollTilesBy(1e6) && m_controller->scrollTilesBy(1));
    EXPECT_EQ(m_controller->tileScrollOffset(), m_controller->maximumTileScroll());
    m_controller->scrollTilesBy(-1e6);
    EXPECT_EQ(m_controller->tileScrollOffset(), 0);
    EXPECT_FALSE(m_controller->scrollTilesBy(-1));
}

// A grid rebuilt while open and scrolled (a tile added or removed) keeps its scroll from the rebuild
// on, through the resize and after it: a tile shows, in its colour, where it showed before and takes
// the press there. Content that shrinks below the scroll takes the scroll down with it at once.
TEST_F(GridScrollTest, ARebuiltGridKeepsItsScrollThroughTheResize)
{
    storeLongGrid();
    open();
    const double row = m_view->tileRowHeight();
    ASSERT_TRUE(m_controller->scrollTilesBy(5 * row));
    const double offset = m_controller->tileScrollOffset();
    const QPoint toggleAt = pointOf(m_controller->gridLayout()->toggleSpecialActionsButton());
    const qint64 shownId = m_folderTiles.at(60);
    const QPoint shownAt = pointOf(tileWithId(shownId));
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16 &&
               std::abs(a.blue() - b.blue()) < 16;
    };
    // The scroll, the tile's place and colour, the toolbar's place: as they were.
    const auto expectUnmoved = [&](const char* when) {
        EXPECT_EQ(m_controller->tileScrollOffset(), offset) << when;
        EXPECT_EQ(gridLayer().scrollOffset(), offset) << when;
        const ActionLayerPtr tile = tileWithId(shownId);
        ASSERT_TRUE(tile) << when;
        EXPECT_EQ(pointOf(tile), shownAt) << when;
        EXPECT_EQ(pointOf(m_controller->gridLayout()->toggleSpecialActionsButton()), toggleAt) << when;
        const QImage image = m_controller->gridBackgroundView()->renderToImage(1);
        EXPECT_TRUE(near(image.pixelColor(shownAt), tileColor(60))) << when;
    };

    // A tile added at the end of its section: the grid is built anew and resizes with animation.
    m_folderTiles += storeTiles(FolderOrAppCategoryId, 1, 250);
    m_controller->prepareGrid();
    ASSERT_TRUE(m_controller->gridWindow()->isAnimatingWindowResize());
    expectUnmoved("right after the rebuild");
    Scheduler::shared().advance(0.1);
    ASSERT_TRUE(m_controller->gridWindow()->isAnimatingWindowResize());
    expectUnmoved("during the resize");
    Scheduler::shared().advance(1);
    expectUnmoved("after the resize");
    const ActionLayerPtr tile = tileWithId(shownId);
    EXPECT_EQ(m_view->getActiveLayer(shownAt), tile) << "the press goes elsewhere";

    // At the end of the scroll, tiles removed: the scroll is at the new end from the rebuild on, and
    // the last tile stays where it showed.
    m_controller->scrollTilesBy(1e6);
    const double before = m_controller->tileScrollOffset();
    const QPoint lastAt = pointOf(tileWithId(m_lastId));
    for (const qint64 id : m_folderTiles.mid(200))
        ASSERT_TRUE(GridDatabase::sharedGridDatabase().deleteAction(
            *GridDatabase::sharedGridDatabase().getGridActionWithId(id)));
    m_controller->prepareGrid();
    const double end = m_controller->maximumTileScroll();
    EXPECT_GT(end, 0);
    EXPECT_LT(end, before);
    for (const char* when : {"right after the rebuild", "after the resize"}) {
        EXPECT_EQ(m_controller->tileScrollOffset(), end) << when;
        EXPECT_EQ(gridLayer().scrollOffset(), end) << when;
        EXPECT_EQ(pointOf(tileWithId(m_lastId)), lastAt) << when;
        Scheduler::shared().advance(1);
    }
    EXPECT_EQ(m_controller->maximumTileScroll(), end);
}

// The wheel and the arrows scroll by rows, Page Up and Page Down by a viewport less a row; the
// arrows fold and unfold the special section where that applies; the last tile, scrolled into
// view, runs when pressed.
TEST_F(GridScrollTest, WheelAndKeysScrollAndThePressedTileRuns)
{
    storeLongGrid();
    open();
    const double row = m_view->tileRowHeight();
    const double page = m_controller->tileViewport()->height() - row;
    ASSERT_GT(m_controller->maximumTileScroll(), 3 * row);
    struct Step {
        const char* what;
        std::function<void()> act;
        double by;
        bool sectionHidden;
    };
    const Step steps[] = {
        {"wheel down two notches", [&] { wheel(-2); }, 2 * row, false},
        {"wheel up one notch", [&] { wheel(1); }, -row, false},
        {"down arrow with the section shown", [&] { key(Qt::Key_Down); }, row, false},
        {"page down", [&] { key(Qt::Key_PageDown); }, page, false},
        {"page up", [&] { key(Qt::Key_PageUp); }, -page, false},
        {"down arrow", [&] { key(Qt::Key_Down); }, row, false},
        {"up arrow with the section shown folds it", [&] { key(Qt::Key_Up); }, 0, true},
        {"up arrow with the section folded", [&] { key(Qt::Key_Up); }, -row, true},
        {"down arrow with the section folded unfolds it", [&] { key(Qt::Key_Down); }, 0, false},
        {"wheel up past the top", [&] { wheel(20); }, -20 * row, false},
    };
    double expected = 0;
    for (const Step& step : steps) {
        step.act();
        Scheduler::shared().advance(1);
        expected = std::clamp(expected + step.by, 0.0, m_controller->maximumTileScroll());
        EXPECT_EQ(m_controller->tileScrollOffset(), expected) << step.what;
        EXPECT_EQ(m_controller->specialActionsSectionHidden(), step.sectionHidden) << step.what;
    }

    // To the end: the last tile shows in the viewport and a press on it runs it.
    for (int i = 0; i < 100; ++i)
        key(Qt::Key_PageDown);
    EXPECT_EQ(m_controller->tileScrollOffset(), m_controller->maximumTileScroll());
    const ActionLayerPtr last = tileWithId(m_lastId);
    const QRectF viewport = *m_controller->tileViewport();
    layOut();
    EXPECT_TRUE(viewport.contains(last->frame())) << "the last tile is out of reach";
    mouse(QEvent::MouseButtonPress, pointOf(last));
    mouse(QEvent::MouseButtonRelease, pointOf(last));
    EXPECT_EQ(tasksOf(m_lastId), 1) << "the press went elsewhere";
}

// A drag resting near the viewport's bottom edge scrolls down, near its top edge up, elsewhere
// not; the tile under the resting drag follows the scroll, and the drop lands on it.
TEST_F(GridScrollTest, DragsNearTheEdgesScrollAndTheDropLandsOnTheTileUnderThePointer)
{
    storeLongGrid();
    open();
    const QRectF viewport = *m_controller->tileViewport();
    QMimeData mime;
    mime.setText(QStringLiteral("dropped text"));
    const QPoint middle = pointAtGridY(viewport.center().y());
    QDragEnterEvent enter(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view, &enter);

    dragTo(middle, mime);
    Scheduler::shared().advance(0.5);
    EXPECT_EQ(m_controller->tileScrollOffset(), 0) << "the middle scrolls nothing";

    const QPoint nearBottom = pointAtGridY(viewport.y() + 10);
    dragTo(nearBottom, mime);
    EXPECT_EQ(m_view->edgeScrollDirection(nearBottom), 1);
    Scheduler::shared().advance(0.5);
    const double scrolled = m_controller->tileScrollOffset();
    EXPECT_GT(scrolled, 0);
    // Resting there, it reaches the end, where the last tile passes under the pointer.
    Scheduler::shared().advance(5);
    EXPECT_EQ(m_controller->tileScrollOffset(), m_controller->maximumTileScroll());
    EXPECT_FALSE(m_view->isEdgeScrolling());

    const QPoint nearTop = pointAtGridY(viewport.y() + viewport.height() - 10);
    dragTo(nearTop, mime);
    EXPECT_EQ(m_view->edgeScrollDirection(nearTop), -1);
    Scheduler::shared().advance(0.2);
    EXPECT_LT(m_controller->tileScrollOffset(), m_controller->maximumTileScroll());

    // Back to the end by the keys; the drag moves onto the last tile, which lights, and is dropped.
    for (int i = 0; i < 100; ++i)
        key(Qt::Key_PageDown);
    const ActionLayerPtr last = tileWithId(m_lastId);
    const QPoint onLast = pointOf(last);
    ASSERT_EQ(m_view->edgeScrollDirection(onLast), 0) << "the last tile lies in an edge's zone";
    dragTo(onLast, mime);
    EXPECT_EQ(m_view->lastActiveLayer(), last);
    EXPECT_TRUE(last->highlighted());
    QDropEvent drop(onLast, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(tasksOf(m_lastId), 1) << "the drop went elsewhere";
}

// A hundred tiles by a bottom panel are drawn no smaller than the slider's smallest size and scroll
// past it: names never touch their neighbours, a name too long keeps its start and its end, the special
// tiles' names show whole, edit mode's crosses leave the icons bare, and Page Down reaches the last
// tile, which runs when pressed.
TEST_F(GridScrollTest, AHundredTilesStayReadableAndScrollToTheLastWhichRuns)
{
    const QString longName = QStringLiteral("Text Action With A Name Far Too Long For One Tile");
    storeLongGrid(99, longName);
    int sliderMinimum = 0;
    GridControllerHooks::shared().setMinimumGridIconSize = [&sliderMinimum](int size) { sliderMinimum = size; };
    m_statusItem.frame = BottomItem;
    open();
    GridControllerHooks::shared().setMinimumGridIconSize = nullptr;

    const GridLayout& layout = *m_controller->gridLayout();
    EXPECT_EQ(m_controller->minimumIconSize(), GridController::SmallestIconSize);
    EXPECT_EQ(sliderMinimum, GridController::SmallestIconSize);
    EXPECT_EQ(layout.iconSize(), GridController::SmallestIconSize) << "shrunk below the slider's smallest size";
    ASSERT_TRUE(m_controller->tileViewport()) << "the grid does not scroll";
    EXPECT_GT(m_controller->maximumTileScroll(), 0);

    // Every name within its own column, apart from its neighbours', in the grid layer's coordinates.
    struct Drawn {
        qint64 id;
        QRectF rect;
    };
    QList<Drawn> drawn;
    const QString ellipsis(QChar(0x2026));
    for (const ActionLayerPtr& tile : layout.actionLayers()) {
        if (tile->isHidden() || !tile->labelLayer() || !tile->gridAction())
            continue;
        const qint64 id = tile->gridAction()->aId();
        const QString name = tile->gridAction()->name();
        TextLayer& label = *tile->labelLayer();
        const QStringList lines = label.displayedLines();
        SCOPED_TRACE(name.toStdString() + " shown as " + lines.join(QLatin1Char('|')).toStdString());
        ASSERT_FALSE(lines.isEmpty());
        QString joined = lines.join(QString());
        if (id == m_lastId) {
            // Cut in the middle of its last line: what follows the cut is the name's end.
            ASSERT_TRUE(lines.last().contains(ellipsis));
            const QString end = lines.last().section(ellipsis, 1);
            EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Text"))) << "the name lost its start";
            EXPECT_FALSE(end.isEmpty());
            EXPECT_TRUE(name.endsWith(end)) << "the name lost its end";
        } else {
            // Whole, on one or two lines.
            EXPECT_EQ(joined.remove(QLatin1Char(' ')), QString(name).remove(QLatin1Char(' ')));
        }
        // Where its lines were drawn, read from the pixels.
        for (const QRectF& rect : drawnLines(label)) {
            EXPECT_LE(rect.width(), label.bounds().width());
            drawn.append({id, label.convertRectToLayer(rect, &gridLayer())});
        }
    }
    ASSERT_GE(drawn.size(), 100);
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        for (qsizetype j = i + 1; j < drawn.size(); ++j) {
            if (drawn[i].id == drawn[j].id)
                continue;
            // Two points apart at least.
            EXPECT_FALSE(drawn[i].rect.adjusted(-1, -1, 1, 1).intersects(drawn[j].rect.adjusted(-1, -1, 1, 1)))
                << "the names of tiles " << drawn[i].id << " and " << drawn[j].id << " touch";
        }
    }

    // Nor does a divider's line cross a name above it.
    for (const auto& divider : layout.gridDividers()) {
        if (divider->isHidden() || divider->hideLine())
            continue;
        const QRectF f = divider->frame();
        const QRectF line(f.x(), f.y(), f.width(), 2);
        for (const Drawn& name : std::as_const(drawn))
            EXPECT_FALSE(line.intersects(name.rect))
                << "the line under " << divider->name().toStdString() << " crosses the name of tile " << name.id;
    }

    // Edit mode: each cross covers no more than a corner of its tile's icon.
    m_controller->enterGridEditMode();
    layOut();
    int crosses = 0;
    for (const ActionLayerPtr& tile : layout.actionLayers()) {
        const auto& button = tile->deleteButton();
        if (!button || button->isHidden() || tile->isHidden())
            continue;
        ++crosses;
        const QRectF b = tile->bounds();
        const QRectF covered = button->frame().intersected(b);
        EXPECT_LE(covered.width() * covered.height(), b.width() * b.height() / 10)
            << "the cross of tile " << tile->name().toStdString() << " covers its icon";
    }
    EXPECT_GE(crosses, 100);
    m_controller->exitGridEditMode();

    // The wheel scrolls; Page Down reaches the end, where the last tile shows and runs when pressed.
    wheel(-1);
    EXPECT_GT(m_controller->tileScrollOffset(), 0) << "the wheel does nothing";
    for (int i = 0; i < 100 && m_controller->tileScrollOffset() < m_controller->maximumTileScroll(); ++i)
        key(Qt::Key_PageDown);
    EXPECT_EQ(m_controller->tileScrollOffset(), m_controller->maximumTileScroll());
    const ActionLayerPtr last = tileWithId(m_lastId);
    ASSERT_TRUE(last);
    layOut();
    EXPECT_TRUE(m_controller->tileViewport()->contains(last->frame())) << "the last tile is out of reach";
    mouse(QEvent::MouseButtonPress, pointOf(last));
    mouse(QEvent::MouseButtonRelease, pointOf(last));
    EXPECT_EQ(tasksOf(m_lastId), 1) << "the press went elsewhere";
}

} // namespace
