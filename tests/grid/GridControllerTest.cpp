#include "GridTestSupport.h"

#include "ActionLayer.h"
#include "ActionLibraryHooks.h"
#include "EventsHandlerHooks.h"
#include "GridBackground.h"
#include "GridCellHooks.h"
#include "GridContentsScale.h"
#include "GridControllerHooks.h"
#include "GridEventsWindow.h"
#include "Icons.h"
#include "LayerHostWidget.h"
#include "GridLayer.h"
#include "GridLayout.h"
#include "GridWindow.h"
#include "HeapRelease.h"
#include "Scheduler.h"
#include "StatusItemFrameSource.h"
#include "TaskEngineHooks.h"
#include "TaskProgressAreaLayer.h"
#include "TaskStatus.h"
#include "TestEnvironment.h"
#include "TextLayer.h"
#include "UserDefaults.h"

#include <QCursor>
#include <QtMath>
#include <QStandardPaths>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The status item as the desktop reports it, or doesn't.
class FakeStatusItem : public StatusItemFrameSource {
public:
    std::optional<QRectF> frameOnScreen(QScreen*) const override { return frame; }
    std::optional<QRectF> frame;
};

class GridControllerTest : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        m_screenWidth = screen.width();
        m_screenHeight = screen.height();
        m_controller->setStatusItem(&m_statusItem);
    }
    void TearDown() override
    {
        m_controller->setStatusItem(nullptr);
        GridFixture::TearDown();
    }

    // A status item 26 x 22 points at the top of the screen, `x` from its left edge.
    QRectF itemAtTop(double x) const { return QRectF(x, m_screenHeight - 22, 26, 22); }

    FakeStatusItem m_statusItem;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
};

TEST_F(GridControllerTest, NothingHappensBeforeTheFirstBuild)
{
    m_controller->closeGrid();
    m_controller->reloadGridWithFade();
    m_controller->openGrid();
    Scheduler::shared().advance(1);
    EXPECT_EQ(m_controller->gridLayout(), nullptr);
    EXPECT_FALSE(m_controller->gridInitialized());
    EXPECT_FALSE(m_controller->isGridOpen());
    EXPECT_FALSE(m_controller->reloadingWithFade());
    EXPECT_FALSE(m_controller->gridWindow()->isVisible());
    EXPECT_FALSE(m_controller->gridEventsWindow()->isVisible());
}

struct PlacementCase {
    const char* what;
    std::optional<QRectF> item;
    // Where the pointer is when the grid opens (Qt coordinates); none: the grid stays closed.
    std::optional<QPoint> pointerAtOpen;
    QPointF origin;
};

// 12 tiles make a grid of 529 x 410 points; its top lies 12 points above the item's bottom.
TEST_F(GridControllerTest, GridHangsUnderTheStatusItemWithinTheScreen)
{
    storeTiles(ActionsCategoryId, 12);
    const double top = m_screenHeight - 22 - 410 + 12;
    const double rightmost = m_screenWidth - 529;
    const PlacementCase cases[] = {
        {"known frame", itemAtTop(400), std::nullopt, QPointF(std::ceil(413 - 264.5), top)},
        {"known frame near the right edge", itemAtTop(m_screenWidth - 40), std::nullopt, QPointF(rightmost, top)},
        {"unknown frame, never opened: top right", std::nullopt, std::nullopt, QPointF(rightmost, top)},
        {"all-zero frame counts as unknown", QRectF(), std::nullopt, QPointF(rightmost, top)},
        // The pointer at (100, 50) is y = height - 50 with y up; the item is centred on it.
        {"unknown frame: under the pointer, not past the left edge", std::nullopt, QPoint(100, 50),
         QPointF(0, m_screenHeight - 50 - 11 - 410 + 12)},
        {"unknown frame: under the pointer", std::nullopt, QPoint(400, 60),
         QPointF(std::ceil(400 - 264.5), m_screenHeight - 60 - 11 - 410 + 12)},
    };
    for (const PlacementCase& c : cases) {
        m_statusItem.frame = c.item;
        m_controller->prepareGrid();
        if (c.pointerAtOpen) {
            QCursor::setPos(*c.pointerAtOpen);
            ASSERT_EQ(QCursor::pos(), *c.pointerAtOpen);
            m_controller->openGrid();
        }
        Scheduler::shared().advance(0.5);
        const QRectF frame = m_controller->gridWindow()->frame();
        EXPECT_EQ(QPointF(frame.x(), frame.y()), c.origin) << c.what;
        EXPECT_EQ(frame.size(), QSizeF(529, 410)) << c.what;
        EXPECT_GE(frame.x(), 0) << c.what;
        EXPECT_LE(frame.x() + frame.width(), m_screenWidth) << c.what;
        // The events window lies exactly over the grid window.
        EXPECT_EQ(m_controller->gridEventsWindow()->geometry(), m_controller->gridWindow()->geometry()) << c.what;
        m_controller->closeGrid();
    }
}

// A grid of 529 x 410 points by an item 26 x 22; screens are y up, global.
TEST(GridPlacementTest, GridHangsUnderTopItemsAndStandsOnItemsInTheLowerHalf)
{
    const QRectF screen(0, 0, 1280, 800);
    // A second screen to the right, and one above the first.
    const QRectF right(1280, 0, 1920, 1080);
    const QRectF upper(0, 800, 1280, 800);
    struct Case {
        const char* what;
        QRectF item;
        bool known;
        QRectF screen;
        QPointF origin;
        bool above;
    };
    const Case cases[] = {
        {"top panel", QRectF(400, 778, 26, 22), true, screen, QPointF(148.5, 778 - 410 + 12), false},
        {"bottom panel", QRectF(400, 0, 26, 22), true, screen, QPointF(148.5, 22 - 12), true},
        {"bottom panel, item near the right edge", QRectF(1250, 1, 26, 22), true, screen, QPointF(751, 11), true},
        {"bottom panel, item near the left edge", QRectF(3, 1, 26, 22), true, screen, QPointF(0, 11), true},
        {"left edge, upper half", QRectF(0, 600, 26, 22), true, screen, QPointF(0, 600 - 410 + 12), false},
        {"left edge, lower half", QRectF(0, 200, 26, 22), true, screen, QPointF(0, 222 - 12), true},
        {"right edge, upper half", QRectF(1254, 500, 26, 22), true, screen, QPointF(751, 500 - 410 + 12), false},
        {"right edge, lower half", QRectF(1254, 100, 26, 22), true, screen, QPointF(751, 122 - 12), true},
        {"second screen, bottom panel", QRectF(2000, 0, 26, 22), true, right, QPointF(1748.5, 10), true},
        {"second screen, top panel", QRectF(2000, 1058, 26, 22), true, right, QPointF(1748.5, 1058 - 398), false},
        {"upper screen, its bottom panel", QRectF(600, 800, 26, 22), true, upper, QPointF(348.5, 810), true},
        {"upper screen, its top panel", QRectF(600, 1578, 26, 22), true, upper, QPointF(348.5, 1180), false},
        {"estimate in the lower half stays under", QRectF(400, 100, 26, 22), false, screen, QPointF(148.5, 0), false},
    };
    for (const Case& c : cases) {
        const GridController::GridPlacement placement = GridController::placeGrid(c.item, c.known, c.screen, 529, 410);
        EXPECT_EQ(placement.origin, c.origin) << c.what;
        EXPECT_EQ(placement.aboveItem, c.above) << c.what;
        EXPECT_GE(placement.origin.x(), c.screen.x()) << c.what;
        EXPECT_LE(placement.origin.x() + 529, c.screen.x() + c.screen.width()) << c.what;
    }
}

TEST_F(GridControllerTest, OnABottomPanelTheGridStandsOnTheItemWithItsContentLifted)
{
    storeTiles(ActionsCategoryId, 12);
    m_statusItem.frame = QRectF(400, 0, 26, 22);
    m_controller->prepareGrid();
    m_controller->openGrid();
    Scheduler::shared().advance(0.5);
    layOut();
    EXPECT_TRUE(m_controller->gridAboveStatusItem());
    EXPECT_EQ(m_controller->gridWindow()->frame(), QRectF(149, 10, 529, 410));
    // The grid grows out of the item below its bottom edge.
    EXPECT_NEAR(m_controller->gridBackground()->anchorPoint().y(), -(11.0 - 10) / (410 + 100), 1e-6);
    // The content moves up by the arrow's room: a tile sits 20 points higher in the window.
    const ActionLayerPtr tile = tileWithId(GridLayout::AddToGridActionId);
    const QRectF inMain = tile->convertRectToLayer(tile->bounds(), m_controller->mainLayer().get());
    const std::optional<QRectF> onScreen = GridCellHooks::shared().callMainLayerRectToScreen(inMain);
    ASSERT_TRUE(onScreen);
    const QPoint window = m_controller->gridWindow()->geometry().topLeft();
    EXPECT_EQ(*onScreen, QRectF(window.x() + 35, window.y() + 60, 64, 64));
    m_controller->closeGrid();

    // Back on a top panel, everything is as before.
    m_statusItem.frame = itemAtTop(400);
    m_controller->openGrid();
    Scheduler::shared().advance(0.5);
    layOut();
    EXPECT_FALSE(m_controller->gridAboveStatusItem());
    EXPECT_EQ(m_controller->mainLayer()->frame().y(), 0);
    EXPECT_GT(m_controller->gridBackground()->anchorPoint().y(), 1);
}

TEST_F(GridControllerTest, AnchorPointLiesUnderTheStatusItem)
{
    storeTiles(ActionsCategoryId, 12);
    m_statusItem.frame = itemAtTop(400);
    m_controller->prepareGrid();
    Scheduler::shared().advance(0.5);
    const auto background = m_controller->gridBackground();
    // The item's centre (412) is one point left of the grid's (149 + 264 = 413).
    EXPECT_NEAR(background->anchorPoint().x(), -1.0 / 529 + 0.5, 1e-6);
    EXPECT_NEAR(background->anchorPoint().y(), (11.0 - 10) / (410 + 100) + 1, 1e-6);
    // Moving the anchor leaves the layer where it was (its untransformed place: a closed grid is
    // scaled down about the anchor).
    const QRectF b = background->bounds();
    EXPECT_NEAR(background->position().x() - background->anchorPoint().x() * b.width(), 0, 1e-3);
    EXPECT_NEAR(background->position().y() - background->anchorPoint().y() * b.height(), 0, 1e-3);

    // An empty background has no width to divide by: the anchor stays usable.
    background->setBounds(QRectF());
    m_controller->updateAnchorPoint();
    EXPECT_TRUE(std::isfinite(background->anchorPoint().x()));
    EXPECT_TRUE(std::isfinite(background->position().x()));
    EXPECT_DOUBLE_EQ(background->anchorPoint().x(), 0.5);
}

TEST_F(GridControllerTest, TilesFindTheirPlaceOnTheScreen)
{
    storeTiles(ActionsCategoryId, 12);
    m_statusItem.frame = itemAtTop(400);
    m_controller->prepareGrid();
    m_controller->openGrid();
    layOut();
    const ActionLayerPtr tile = tileWithId(GridLayout::AddToGridActionId);
    const QRectF inMain = tile->convertRectToLayer(tile->bounds(), m_controller->mainLayer().get());
    const std::optional<QRectF> onScreen = GridCellHooks::shared().callMainLayerRectToScreen(inMain);
    ASSERT_TRUE(onScreen);
    // 35 points in from the grid's left edge; its top 30 + 50 points below the grid's top.
    const QPoint window = m_controller->gridWindow()->geometry().topLeft();
    EXPECT_EQ(*onScreen, QRectF(window.x() + 35, window.y() + 80, 64, 64));
}

TEST_F(GridControllerTest, OpenAndCloseShowAndHideBothWindows)
{
    storeTiles(ActionsCategoryId, 3);
    m_statusItem.frame = itemAtTop(400);
    m_controller->prepareGrid();
    m_controller->toggleGrid();
    EXPECT_TRUE(m_controller->isGridOpen());
    EXPECT_TRUE(m_controller->gridWindow()->isVisible());
    EXPECT_TRUE(m_controller->gridEventsWindow()->isVisible());
    EXPECT_FALSE(m_controller->gridEventsWindow()->ignoresMouseEvents());
    EXPECT_EQ(m_controller->gridOpenedOnScreen(), QGuiApplication::primaryScreen());
    m_controller->toggleGrid();
    EXPECT_FALSE(m_controller->isGridOpen());
    // The windows go once the grid has shrunk back.
    Scheduler::shared().advance(1);
    EXPECT_FALSE(m_controller->gridWindow()->isVisible());
    EXPECT_FALSE(m_controller->gridEventsWindow()->isVisible());
    EXPECT_EQ(m_controller->gridOpenedOnScreen(), nullptr);
}

// A closed grid keeps only what an opening can't make again: the pictures of the background, the
// tiles and their names go, so do the windows' buffers, and the heap is given back. Reopened, the grid
// draws them anew.
TEST_F(GridControllerTest, AClosedGridGivesBackWhatAnOpeningMakesAgain)
{
    const QList<qint64> ids = storeTiles(ActionsCategoryId, 3);
    m_statusItem.frame = itemAtTop(400);
    m_controller->prepareGrid();
    const auto openAndDraw = [this] {
        m_controller->openGrid();
        Scheduler::shared().advance(1);
        layOut();
        return m_controller->gridBackgroundView()->renderToImage(1);
    };
    const QImage first = openAndDraw();
    const ActionLayerPtr tile = tileWithId(ids.first());
    ASSERT_NE(tile, nullptr);
    ASSERT_FALSE(tile->contents().isNull());
    ASSERT_FALSE(tile->labelLayer()->contents().isNull());
    ASSERT_FALSE(m_controller->gridBackground()->contents().isNull());
    ASSERT_TRUE(m_controller->gridWindow()->testAttribute(Qt::WA_WState_Created));

    const int releases = HeapRelease::releaseCount();
    m_controller->closeGrid();
    Scheduler::shared().advance(1);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return HeapRelease::releaseCount() > releases; }));
    EXPECT_TRUE(tile->contents().isNull());
    EXPECT_TRUE(tile->labelLayer()->contents().isNull());
    EXPECT_TRUE(m_controller->gridBackground()->contents().isNull());
    EXPECT_FALSE(tile->icon().isNull()) << "the drawn-size icon is what the picture is made from";
    EXPECT_FALSE(m_controller->gridWindow()->testAttribute(Qt::WA_WState_Created));
    EXPECT_FALSE(m_controller->gridEventsWindow()->testAttribute(Qt::WA_WState_Created));

    const QImage again = openAndDraw();
    EXPECT_TRUE(m_controller->gridWindow()->isVisible());
    EXPECT_TRUE(m_controller->gridEventsWindow()->isVisible());
    EXPECT_FALSE(tile->contents().isNull());
    ASSERT_EQ(again.size(), first.size());
    EXPECT_EQ(again, first);
    m_controller->toggleGrid();
    Scheduler::shared().advance(1);
    EXPECT_FALSE(m_controller->gridWindow()->isVisible());
}

// The grid built at start and never opened holds no more than a closed one: its tiles' icons are
// decoded (a first start writes their small copies) and let go once the last has arrived, and the heap
// is given back. Opened, each tile drawn reads its icon again from its copy.
TEST_F(GridControllerTest, AGridBuiltWhileClosedLetsGoOfItsIconsOnceTheyArrived)
{
    const QList<qint64> ids = storeTiles(ActionsCategoryId, 12);
    UserDefaults::standard().setObject(64, QStringLiteral("GridIconSize"));
    const QString copies =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Quorvane 3/Icons");
    m_statusItem.frame = itemAtTop(400);
    const int releases = HeapRelease::releaseCount();
    m_controller->prepareGrid();
    Scheduler::shared().advance(1);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return HeapRelease::releaseCount() > releases; }));
    ASSERT_TRUE(Icons::sharedIcons().displayCopiesArrived());
    EXPECT_EQ(QDir(copies).entryList(QDir::Files).size(), ids.size());
    const QSize pixels(qCeil(64 * m_controller->contentsScale()), qCeil(64 * m_controller->contentsScale()));
    for (const qint64 id : ids) {
        const ActionLayerPtr tile = tileWithId(id);
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(tile->icon().isNull()) << id;
        // Nor does the icon store keep a copy in memory: asking for one starts a read.
        EXPECT_TRUE(Icons::sharedIcons().getIcon(*tile->gridAction(), pixels, [](const QImage&) {}).isNull()) << id;
    }
    ASSERT_TRUE(TestEnvironment::waitUntil([] { return Icons::sharedIcons().displayCopiesArrived(); },
                                           TestEnvironment::IconsDecodedTimeoutMs));

    // Opened, each tile reads its icon in the frame that first draws it.
    m_controller->openGrid();
    Scheduler::shared().advance(1);
    EXPECT_TRUE(tileWithId(ids.first())->icon().isNull());
    layOut();
    m_controller->gridBackgroundView()->renderToImage(1);
    for (const qint64 id : ids) {
        EXPECT_EQ(tileWithId(id)->icon().size(), pixels) << id;
        EXPECT_EQ(tileWithId(id)->icon().pixelColor(pixels.width() / 2, pixels.height() / 2).rgb(),
                  tileColor(int(ids.indexOf(id))).rgb())
            << id;
    }
    // Closed again, the grid keeps them: a reopening redraws at once.
    m_controller->closeGrid();
    Scheduler::shared().advance(1);
    EXPECT_FALSE(tileWithId(ids.first())->icon().isNull());
}

TEST_F(GridControllerTest, TaskRowAddedWhileOpenResizesTheGrid)
{
    storeTiles(ActionsCategoryId, 12);
    m_statusItem.frame = itemAtTop(400);
    m_controller->prepareGrid();
    m_controller->openGrid();
    Scheduler::shared().advance(0.5);
    const QRectF before = m_controller->gridWindow()->frame();
    ASSERT_EQ(before.height(), 410);

    const auto row = addTaskRow();
    Scheduler::shared().advance(0.5);
    QRectF after = m_controller->gridWindow()->frame();
    EXPECT_EQ(after.height(), 490);
    // The grid grows downwards: its top stays under the status item.
    EXPECT_EQ(after.y() + after.height(), before.y() + before.height());
    EXPECT_FALSE(m_controller->gridLayout()->taskProgressAreaLayer()->isHidden());

    // The row goes: the grid shrinks back.
    row->finishWithFade(false);
    Scheduler::shared().advance(1);
    after = m_controller->gridWindow()->frame();
    EXPECT_EQ(after.height(), 410);
}

TEST_F(GridControllerTest, ReloadFadesTheNewGridLayerIn)
{
    storeTiles(ActionsCategoryId, 2);
    m_controller->prepareGrid();
    const auto oldLayer = m_controller->gridLayout()->gridLayer();
    m_controller->reloadGridWithFade();
    EXPECT_TRUE(m_controller->reloadingWithFade());
    EXPECT_EQ(oldLayer->opacity(), 0);
    // The fade of a reload is the one change of the grid layer that animates.
    EXPECT_TRUE(oldLayer->actionForKey(QStringLiteral("opacity")).has_value());

    Scheduler::shared().advance(GridController::ReloadFadeDelay);
    const auto newLayer = m_controller->gridLayout()->gridLayer();
    ASSERT_NE(newLayer, oldLayer);
    EXPECT_EQ(newLayer->opacity(), 0);
    Scheduler::shared().advance(GridController::ReloadFadeDelay);
    EXPECT_EQ(newLayer->opacity(), 1);
    EXPECT_FALSE(m_controller->reloadingWithFade());
    EXPECT_FALSE(newLayer->actionForKey(QStringLiteral("opacity")).has_value());
}

// The tiles redraw every RedisplayInterval only while the grid shows: a closed grid keeps no timer.
TEST_F(GridControllerTest, TilesRedrawPeriodicallyOnlyWhileTheGridShows)
{
    storeTiles(ActionsCategoryId, 3);
    m_controller->prepareGrid();
    Scheduler& scheduler = Scheduler::shared();
    const auto drawAll = [this] {
        for (const ActionLayerPtr& tile : m_controller->gridLayout()->actionLayers())
            tile->displayIfNeeded();
    };
    const auto tilesToRedraw = [this] {
        int count = 0;
        for (const ActionLayerPtr& tile : m_controller->gridLayout()->actionLayers())
            count += tile->needsDisplay() ? 1 : 0;
        return count;
    };
    const int tiles = int(m_controller->gridLayout()->actionLayers().size());
    ASSERT_GE(tiles, 3);
    EXPECT_EQ(tilesToRedraw(), tiles) << "new tiles draw";
    drawAll();

    EXPECT_FALSE(m_controller->gridLayout()->isPeriodicRedisplayRunning()) << "closed after a build";
    scheduler.advance(4 * GridLayout::RedisplayInterval);
    EXPECT_EQ(tilesToRedraw(), 0);

    // Opened after the interval: one redraw at once, then one per interval.
    m_controller->openGrid();
    EXPECT_TRUE(m_controller->gridLayout()->isPeriodicRedisplayRunning());
    EXPECT_EQ(tilesToRedraw(), tiles);
    drawAll();
    scheduler.advance(GridLayout::RedisplayInterval - 0.1);
    EXPECT_EQ(tilesToRedraw(), 0);
    scheduler.advance(0.2);
    EXPECT_EQ(tilesToRedraw(), tiles);
    drawAll();

    // Closed: nothing runs however long it stays closed.
    scheduler.advance(1);
    m_controller->closeGrid();
    EXPECT_FALSE(m_controller->gridLayout()->isPeriodicRedisplayRunning());
    scheduler.advance(4 * GridLayout::RedisplayInterval);
    EXPECT_EQ(tilesToRedraw(), 0);

    // Opened again within the interval of the last redraw: the next one keeps its time.
    m_controller->openGrid();
    scheduler.advance(1);
    m_controller->closeGrid();
    drawAll();
    scheduler.advance(3);
    m_controller->openGrid();
    EXPECT_EQ(tilesToRedraw(), 0);
    scheduler.advance(GridLayout::RedisplayInterval - 4.1);
    EXPECT_EQ(tilesToRedraw(), 0);
    scheduler.advance(0.2);
    EXPECT_EQ(tilesToRedraw(), tiles);

    // A rebuild while the grid shows keeps the new tiles redrawing.
    m_controller->prepareGrid();
    EXPECT_TRUE(m_controller->gridLayout()->isPeriodicRedisplayRunning());
    m_controller->closeGrid();
    EXPECT_FALSE(m_controller->gridLayout()->isPeriodicRedisplayRunning());
}

TEST_F(GridControllerTest, DragLeavingTheStatusItemClosesTheGridUnlessItMovedOn)
{
    storeTiles(ActionsCategoryId, 2);
    m_controller->prepareGrid();
    bool overGrid = true;
    GridControllerHooks::shared().eventsViewDragInProgress = [&overGrid] { return overGrid; };

    m_controller->statusItemDragEntered();
    EXPECT_TRUE(m_controller->isGridOpen());
    m_controller->statusItemDragExited();
    Scheduler::shared().advance(GridController::HideAfterDragExitedDelay);
    EXPECT_TRUE(m_controller->isGridOpen()) << "the drag moved on to the grid";

    overGrid = false;
    m_controller->statusItemDragExited();
    Scheduler::shared().advance(GridController::HideAfterDragExitedDelay - 0.1);
    EXPECT_TRUE(m_controller->isGridOpen());
    Scheduler::shared().advance(0.1);
    EXPECT_FALSE(m_controller->isGridOpen());
}

TEST_F(GridControllerTest, FillsTheHooksOfTheLayersBelowAndClearsThemWhenGone)
{
    storeTiles(ActionsCategoryId, 2);
    EXPECT_EQ(GridController::getGridController(), m_controller.get());
    ActionLibraryHooks::shared().rebuildGrid();
    EXPECT_TRUE(m_controller->gridInitialized());
    TaskEngineHooks::shared().callSetProgressAreaHeight(110);
    EXPECT_EQ(m_controller->progressAreaHeight(), 110);
    m_controller->openGrid();
    EventsHandlerHooks::shared().callCloseGrid();
    EXPECT_FALSE(m_controller->isGridOpen());
    EXPECT_EQ(GridContentsScale::value(), m_controller->contentsScale());

    m_controller.reset();
    EXPECT_EQ(GridController::getGridController(), nullptr);
    EXPECT_FALSE(ActionLibraryHooks::shared().prepareGrid);
    EXPECT_FALSE(TaskEngineHooks::shared().setProgressAreaHeight);
    EXPECT_FALSE(EventsHandlerHooks::shared().closeGrid);
    m_controller = std::make_unique<GridController>();
}

TEST_F(GridControllerTest, StoredIconSizeBelowTheMinimumIsRaised)
{
    storeTiles(ActionsCategoryId, 12);
    int minimum = 0;
    GridControllerHooks::shared().setMinimumGridIconSize = [&minimum](int size) { minimum = size; };
    UserDefaults::standard().setObject(20, QStringLiteral("GridIconSize"));
    m_controller->prepareGrid();
    EXPECT_EQ(minimum, 37);
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("GridIconSize")), 37);
    EXPECT_EQ(m_controller->gridLayout()->iconSize(), 37);
}

} // namespace
