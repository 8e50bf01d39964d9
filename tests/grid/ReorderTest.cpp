// Moving tiles by dragging them, over the real grid, events view and floating image window.
#include "GridDragReorder.h"

#include "ActionLayer.h"
#include "EventsView.h"
#include "GridDatabase.h"
#include "GridEventsWindow.h"
#include "GridTestSupport.h"
#include "LayerHostWidget.h"
#include "Scheduler.h"
#include "TestEnvironment.h"
#include "WindowLevel.h"
#include "ZRWDragEffectManager.h"

#include "TransparentWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <functional>

namespace {
// A tile sits two levels below the main layer, so its bounds are converted to its superlayer's
// superlayer. The tile must be in the grid at that depth, since neither step is checked for null.
QRectF rectInMainLayer(const ActionLayerPtr& tile)
{
    return tile->convertRectToLayer(tile->bounds(), tile->superlayer()->superlayer());
}

ZRWDragEffectManager& manager()
{
    return ZRWDragEffectManager::sharedDragEffectManager();
}

class ReorderTest : public GridFixture {
protected:
    // The tiles are stored before prepareGrid() so that the grid is built with them: two in
    // category 1 and six in category 2, which most of these tests drag.
    void SetUp() override
    {
        GridFixture::SetUp();
        m_folderTiles = storeTiles(1, 2);
        m_ids = storeTiles(2, 6);
        m_view = new EventsView;
        m_controller->setEventsView(m_view);
        m_reorder = new GridDragReorder(m_view, m_view);
        // The hooks are shared by all events views and these lambdas capture the fixture, so
        // TearDown() has to replace them before the fixture goes.
        EventsView::PressHooks& presses = EventsView::pressHooks();
        presses.reorderMouseDown = [this](QMouseEvent* event) { m_reorder->mouseDown(event); };
        presses.reorderMouseDragged = [this](QMouseEvent* event) { m_reorder->mouseDragged(event); };
        presses.reorderMouseUp = [this](QMouseEvent* event) { m_reorder->mouseUp(event); };
        m_controller->prepareGrid();
        open();
    }
    void TearDown() override
    {
        // The image of the last move goes before the next test.
        manager().interruptSlideBack();
        // The interruption leaves delayed work behind. It has to run while the grid and the hooks
        // still exist.
        Scheduler::shared().advance(1);
        EventsView::pressHooks() = EventsView::PressHooks();
        GridFixture::TearDown();
    }

    void open()
    {
        m_controller->openGrid();
        Scheduler::shared().advance(1);
        // The tests turn tile frames into mouse points, so the frames must be settled before the
        // first one is read.
        layOut();
    }
    // The list is a copy. One taken before a drag keeps the old order, so tiles[0] still means the
    // dragged tile after the grid has moved it to another index.
    QList<ActionLayerPtr> list(qint64 category = 2) const
    {
        return m_controller->gridLayout()->currentGridActionLayers().value(category);
    }
    // This is the order the grid shows, which changes during a drag. storedOrder() reads the
    // database instead, and comparing the two tells a preview from a finished move.
    QList<qint64> order(qint64 category = 2) const
    {
        QList<qint64> ids;
        for (const ActionLayerPtr& tile : list(category))
            ids << tile->gridAction()->aId();
        return ids;
    }
    static QList<qint64> storedOrder(qint64 category = 2)
    {
        QList<qint64> ids;
        for (const GridActionPtr& action : GridDatabase::sharedGridDatabase().getActionsForCategory(category))
            ids << action->aId();
        return ids;
    }
    // A point of the main layer (y up) in the events view.
    QPointF viewPoint(const QPointF& inMainLayer) const
    {
        const LayerPtr& main = m_controller->mainLayer();
        // A null target takes the point out of the layer tree into the host's layer space. From
        // there fromLayerSpace() gives a widget point, and the way through global coordinates
        // works whether or not the host and the events view share a window.
        const QPointF p = main->convertPointToLayer(inMainLayer, nullptr);
        LayerHostWidget* host = m_controller->gridBackgroundView();
        return m_view->mapFromGlobal(host->mapToGlobal(host->fromLayerSpace(p)));
    }
    QPointF centreOf(const ActionLayerPtr& tile) const { return viewPoint(rectInMainLayer(tile).center()); }

    void mouse(QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons)
    {
        // Qt reports no causing button for a move, only the buttons held. For a release the held
        // buttons are those left afterwards, which is why release() passes none.
        QMouseEvent event(type, at, QPointF(m_view->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_view, &event);
    }
    void press(const QPointF& at) { mouse(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void moveTo(const QPointF& at) { mouse(QEvent::MouseMove, at, Qt::LeftButton); }
    void release(const QPointF& at) { mouse(QEvent::MouseButtonRelease, at, Qt::NoButton); }
    // A move from the press to `to` in steps, as a hand makes it.
    void dragInSteps(const QPointF& from, const QPointF& to, int steps = 6)
    {
        // The button stays down at the end, so the caller has to release it or break the move off.
        press(from);
        for (int i = 1; i <= steps; ++i) {
            // The last step lands exactly on the target: 60 points in six steps gives 10, 20 and
            // so on up to 60. Without the cast the integer division would give 0 for every step
            // but the last.
            moveTo(from + (to - from) * (double(i) / steps));
            // The tiles may have made room, and the next movement should meet them where they now
            // are.
            layOut();
        }
    }
    // The tile, the reorder and the image are back at rest.
    void expectAtRest()
    {
        EXPECT_FALSE(m_controller->reorderMode());
        EXPECT_FALSE(m_reorder->dragInProgress());
        for (const ActionLayerPtr& tile : list())
            EXPECT_FALSE(tile->isHidden());
        EXPECT_FALSE(manager().dragInProgress());
        EXPECT_FALSE(manager().window()->isVisible());
    }
    // A whole move of the first tile past the second works and is stored.
    void expectAReorderWorks()
    {
        const QList<ActionLayerPtr> tiles = list();
        // With centres at 100, 200 and 300 the target is 250. Taking the first tile out moves the
        // others down by one, so it lands at index 1, not 2.
        const QPointF to = (centreOf(tiles[1]) + centreOf(tiles[2])) / 2;
        dragInSteps(centreOf(tiles[0]), to);
        EXPECT_TRUE(m_controller->reorderMode());
        release(to);
        Scheduler::shared().advance(1);
        EXPECT_EQ(storedOrder().value(1), tiles[0]->gridAction()->aId());
        expectAtRest();
    }

    QList<qint64> m_folderTiles;
    QList<qint64> m_ids;
    EventsView* m_view = nullptr;
    GridDragReorder* m_reorder = nullptr;
};
} // namespace

TEST_F(ReorderTest, TheGapFollowsTheImageWithinItsCategoryOnly)
{
    const QList<ActionLayerPtr> tiles = list();
    const QList<ActionLayerPtr> folders = list(1);
    ASSERT_EQ(tiles.size(), 6);
    const QRectF r1 = rectInMainLayer(tiles[1]);
    const QRectF r2 = rectInMainLayer(tiles[2]);
    ASSERT_EQ(r1.y(), r2.y()) << "the second and third tiles share a row";
    // How many tiles fit in a row depends on the width, so the row's end is looked up. If the
    // fourth tile ends it, lastOfRow is 3, and the first tile dropped past it also gets index 3,
    // as its own old place is gone.
    qsizetype lastOfRow = 0;
    while (lastOfRow < tiles.size() && !tiles[lastOfRow]->value(QStringLiteral("lastCol")).toBool())
        ++lastOfRow;
    ASSERT_LT(lastOfRow, tiles.size());
    const QRectF last = rectInMainLayer(tiles[lastOfRow]);

    struct Case {
        const char* name;
        qsizetype from;
        QPointF target; // where the dragged tile's middle goes, in the main layer
        // The index counts the tiles without the dragged one, so the same gap is 1 when coming
        // from index 0 and 2 when coming from index 3. It is -1 where the tile can't go.
        qsizetype index;
    };
    const QPointF between = (r1.center() + r2.center()) / 2;
    const std::vector<Case> cases = {
        {"first tile left of itself", 0, rectInMainLayer(tiles[0]).center() - QPointF(20, 0), 0},
        {"between the second and third from the first", 0, between, 1},
        {"between the second and third from further back", 3, between, 2},
        {"past the end of the first row", 0, last.center() + QPointF(last.width() * 0.75, 0), lastOfRow},
        {"over another category", 0, rectInMainLayer(folders[0]).center(), -1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ActionLayerPtr dragged = tiles[row.from];
        // The image window: the tile, 7 points more on the left and 15 below, moved with the pointer.
        const QRectF r = rectInMainLayer(dragged);
        // A tile of 100 by 80 at (50, 200) gives a window of 115 by 95 at (43, 185): 7 more on the
        // left, 8 on the right, 15 below and none above, as y points up. The shift then puts the
        // tile's middle, not the window's, on the target.
        const QRectF window =
            QRectF(r.x() - 7, r.y() - 15, r.width() + 15, r.height() + 15).translated(row.target - r.center());
        EXPECT_EQ(GridDragReorder::newActionLayerIndex(tiles, window, dragged.get(), m_view->width()), row.index);
    }
}

TEST_F(ReorderTest, TenPointsFromThePressStartTheMove)
{
    const ActionLayerPtr tile = list()[4];
    const QPointF at = centreOf(tile);
    press(at);
    // The distance counts from the press, not from the last movement: the next step is only 0.1
    // further, yet it starts the move.
    moveTo(at + QPointF(0, 9.9));
    EXPECT_FALSE(m_controller->reorderMode());
    EXPECT_FALSE(tile->isHidden());
    EXPECT_FALSE(manager().dragInProgress());
    // Short of the start, the long press still turns edit mode on.
    EXPECT_TRUE(m_view->waitingForEnterGridEditMode());

    moveTo(at + QPointF(0, 10));
    EXPECT_TRUE(m_controller->reorderMode());
    EXPECT_TRUE(tile->isHidden());
    EXPECT_TRUE(manager().dragInProgress());
    EXPECT_FALSE(m_view->waitingForEnterGridEditMode());
    release(at + QPointF(0, 10));
    Scheduler::shared().advance(1);
    expectAtRest();
    EXPECT_FALSE(m_controller->inGridEditMode());
    // Ten points don't carry the tile past a neighbour, so even a real move stores the order it
    // began with.
    EXPECT_EQ(storedOrder(), m_ids);
}

TEST_F(ReorderTest, ATileDraggedPastTheNextOneTakesItsPlaceAndTheOrderIsStoredWithoutARebuild)
{
    const QList<ActionLayerPtr> tiles = list();
    // Kept to be compared at the end: the same layout object means that the move was stored
    // without building the grid anew.
    const GridLayout* layout = m_controller->gridLayout();
    const QPointF to = (centreOf(tiles[1]) + centreOf(tiles[2])) / 2;
    dragInSteps(centreOf(tiles[0]), to);

    // The image floats above everything, lets the pointer through and covers the pointer's spot.
    TransparentWindow* window = manager().window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(WindowLevel::get(window), WindowLevel::DraggedTile);
    EXPECT_TRUE(window->ignoresMouseEvents());
    EXPECT_TRUE(window->geometry().contains(m_view->mapToGlobal(to).toPoint()));
    EXPECT_TRUE(tiles[0]->isHidden());
    const QList<qint64> moved = {m_ids[1], m_ids[0], m_ids[2], m_ids[3], m_ids[4], m_ids[5]};
    EXPECT_EQ(order(), moved);
    EXPECT_EQ(storedOrder(), m_ids) << "nothing is stored before the release";

    release(to);
    EXPECT_EQ(storedOrder(), moved);
    EXPECT_TRUE(manager().isSliding());
    // This stops at the slide's last position, while the window can still be measured. The short
    // advance after it lets the move finish and the image go.
    Scheduler::shared().advance(ZRWDragEffectManager::SlideDuration);
    // The image has reached the tile's new place.
    EXPECT_EQ(QRectF(window->geometry()), m_reorder->actionLayerScreenFrame().toRect());
    Scheduler::shared().advance(0.1);
    expectAtRest();
    EXPECT_EQ(m_controller->gridLayout(), layout);
    EXPECT_EQ(storedOrder(1), m_folderTiles);

    // Building the grid again reads the order from the database, which shows that the new order
    // doesn't live in the old layout alone.
    m_controller->prepareGrid();
    EXPECT_EQ(order(), moved);
}

TEST_F(ReorderTest, AMoveThatLosesItsReleaseItsGridOrItsWindowEndsWithNothingStored)
{
    struct Case {
        const char* name;
        // Each interruption runs in the middle of a drag, so a tile it looks up comes from the
        // order shown at that moment.
        std::function<void()> interrupt;
    };
    const std::vector<Case> cases = {
        {"a movement with the button up", [this] { mouse(QEvent::MouseMove, centreOf(list()[5]), Qt::NoButton); }},
        {"a rebuild", [this] { m_controller->prepareGrid(); }},
        {"the grid closes", [this] { m_controller->closeGrid(); }},
        {"the window is left",
         [this] {
             QEvent deactivate(QEvent::WindowDeactivate);
             QApplication::sendEvent(m_view, &deactivate);
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Read anew in each round, because the rebuilds in the round before may have replaced the
        // tile layers.
        const QList<ActionLayerPtr> tiles = list();
        dragInSteps(centreOf(tiles[0]), (centreOf(tiles[1]) + centreOf(tiles[2])) / 2);
        ASSERT_TRUE(m_controller->reorderMode());
        row.interrupt();
        // The mode and the hidden tile must be put right at once, before the clock moves. Only the
        // image may take longer.
        EXPECT_FALSE(m_controller->reorderMode());
        EXPECT_FALSE(tiles[0]->isHidden());
        Scheduler::shared().advance(1);
        expectAtRest();
        EXPECT_EQ(storedOrder(), m_ids);
        EXPECT_EQ(order(), m_ids);
        if (!m_controller->isGridOpen())
            open();
        expectAReorderWorks();
        // Back to the first order for the next case.
        GridDatabase& database = GridDatabase::sharedGridDatabase();
        // The move that just worked was stored, so positions 0 to 5 are written back in the order
        // of m_ids. The rebuild below then picks them up.
        for (qsizetype i = 0; i < m_ids.size(); ++i) {
            const GridActionPtr action = database.getGridActionWithId(m_ids[i]);
            action->setPosition(i);
            action->updatePosition();
        }
        m_controller->prepareGrid();
        layOut();
    }
}

TEST_F(ReorderTest, TheImageOfAMoveTakesNeitherTheGridNorItsActivationAway)
{
    GridEventsWindow* events = m_controller->gridEventsWindow();
    ASSERT_TRUE(TestEnvironment::waitUntil([events] { return events->isActiveWindow(); }));
    // The window system may hand the image's window the activation it never asks for, and only once
    // the move is over and the image has gone.
    bool imageActivated = false;
    // Declared after the flag, so it is destroyed first and its connection ends before the flag
    // the lambda refers to.
    QObject watch;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &watch, [&imageActivated](QWindow* window) {
        // The flag stays set once the activation has moved on. The null check matters because
        // losing all focus reports a null window, which would equal the handle of an image window
        // that has none yet.
        imageActivated = imageActivated || (window && window == manager().window()->windowHandle());
    });
    expectAReorderWorks();
    ASSERT_TRUE(TestEnvironment::waitUntil([&imageActivated] { return imageActivated; }));
    EXPECT_TRUE(m_controller->isGridOpen());
    EXPECT_TRUE(TestEnvironment::waitUntil([events] { return events->isActiveWindow(); }));
    layOut();
    expectAReorderWorks();
    EXPECT_TRUE(m_controller->isGridOpen());
}

TEST_F(ReorderTest, AnInterruptedSlideStillEndsTheMove)
{
    for (const bool byRebuild : {false, true}) {
        SCOPED_TRACE(byRebuild ? "by a rebuild" : "stopped");
        const QList<ActionLayerPtr> tiles = list();
        const QPointF to = (centreOf(tiles[1]) + centreOf(tiles[2])) / 2;
        dragInSteps(centreOf(tiles[0]), to);
        release(to);
        // Half the duration leaves the slide running, with the new order already stored by the
        // release.
        Scheduler::shared().advance(ZRWDragEffectManager::SlideDuration / 2);
        ASSERT_TRUE(manager().isSliding());
        if (byRebuild)
            m_controller->prepareGrid();
        else
            manager().interruptSlideBack();
        EXPECT_FALSE(m_controller->reorderMode());
        EXPECT_FALSE(tiles[0]->isHidden());
        Scheduler::shared().advance(1);
        expectAtRest();
        layOut();
        // This second move swaps the first two tiles back: 0, 1, 2 became 1, 0, 2 above and is 0,
        // 1, 2 again, so the next round needs no reset.
        expectAReorderWorks();
    }
}
