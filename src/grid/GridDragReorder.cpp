/*
 * Lets the user move a tile within its category by dragging. A press remembers the tile, and
 * enough movement starts the drag: the tile is hidden, the effect manager shows its image, and
 * each move may reorder the layout's list. Release saves the order and lets the image return to
 * the tile's new place; an abandoned move restores the old order. m_dragInProgress stays set until
 * cleanUp, while m_released marks the time between release and cleanUp, when further mouse events
 * are ignored.
 */
#include "GridDragReorder.h"

#include "ActionLayer.h"
#include "EventsView.h"
#include "GeometryHelpers.h"
#include "GridBackground.h"
#include "GridCellHooks.h"
#include "GridController.h"
#include "GridControllerHooks.h"
#include "LayerTransaction.h"
#include "SpecialGridActions.h"
#include "ZRWDragEffectManager.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScreen>

namespace {
QRectF rectInMainLayer(const ActionLayer& tile)
{
    const Layer* grid = tile.superlayer();
    return tile.convertRectToLayer(tile.bounds(), grid ? grid->superlayer() : nullptr);
}

void reportMouseUp()
{
    // The drag watch does not see the program's own drags: their end goes to the screen-top strip.
    if (const auto& mouseUp = GridControllerHooks::shared().mouseUp)
        mouseUp();
}
} // namespace

GridDragReorder::GridDragReorder(EventsView* eventsView, QObject* parent) : QObject(parent), m_eventsView(eventsView)
{
    if (eventsView)
        eventsView->installEventFilter(this);
    // Closing the grid ends a move that is still held; after the release the image is left to
    // finish and the order is already settled.
    if (GridController* grid = GridController::getGridController()) {
        connect(grid, &GridController::gridWillClose, this, [this] {
            if (m_dragInProgress && !m_released)
                abandonDrag();
        });
    }
}

GridDragReorder::~GridDragReorder() = default;

void GridDragReorder::mouseDown(QMouseEvent* event)
{
    // While an earlier move is still finishing, m_actionLayer must keep its tile, because cleanUp
    // has to show that one again.
    if (m_dragInProgress || !m_eventsView)
        return;
    m_mouseDownPoint = event->position();
    // Forgotten before the lookup, so a press beside the tiles, or on one that can't be moved,
    // leaves nothing to drag.
    m_actionLayer.reset();
    const auto tile = std::dynamic_pointer_cast<ActionLayer>(m_eventsView->getActiveLayer(m_mouseDownPoint));
    const GridActionPtr action = tile ? tile->gridAction() : nullptr;
    if (!action || action->aId() == AddToGridActionId || action->type() == StashlineActionType)
        return;
    m_actionLayer = tile;
    // Each press connects again to the same layout; the unique connection keeps layoutDestroyed to
    // one call.
    m_gridLayout = m_eventsView->gridLayout();
    // A rebuild replaces the layout and every tile: a move under way ends with them.
    if (m_gridLayout)
        connect(m_gridLayout.data(), &QObject::destroyed, this, &GridDragReorder::layoutDestroyed,
                Qt::UniqueConnection);
}

void GridDragReorder::mouseDragged(QMouseEvent* event)
{
    if (!event->buttons().testFlag(Qt::LeftButton)) {
        // The release went elsewhere.
        if (m_dragInProgress && !m_released)
            abandonDrag();
        else if (!m_dragInProgress)
            m_actionLayer.reset();
        return;
    }
    if (m_dragInProgress) {
        if (!m_released)
            moved(event->globalPosition());
        return;
    }
    if (m_actionLayer &&
        GeometryHelpers::distanceBetweenPoints(m_mouseDownPoint, event->position()) >= float(StartDistance))
        startDrag(event->globalPosition());
}

// Ends a held move, or forgets the pressed tile after a plain click. A release during the image's
// return does nothing, as cleanUp still needs the tile.
void GridDragReorder::mouseUp(QMouseEvent*)
{
    if (m_dragInProgress) {
        if (!m_released)
            endDrag();
        return;
    }
    m_actionLayer.reset();
}

// Answers a pointer into the layout's own map, so edits through it change the layout's order
// directly. It is null once the layout is gone, when no tile is held, or when the tile's category
// has no list; callers fetch it anew for each step.
QList<ActionLayerPtr>* GridDragReorder::categoryList() const
{
    if (!m_gridLayout || !m_actionLayer || !m_actionLayer->gridAction())
        return nullptr;
    QMap<qint64, QList<ActionLayerPtr>>& lists = m_gridLayout->currentGridActionLayers();
    const auto it = lists.find(m_actionLayer->gridAction()->category());
    return it == lists.end() ? nullptr : &*it;
}

// Carries out pending layout, so that tile frames read afterwards match the current order.
void GridDragReorder::layOut() const
{
    if (const GridController* grid = GridController::getGridController(); grid && grid->gridBackground())
        grid->gridBackground()->layoutIfNeeded();
}

void GridDragReorder::startDrag(const QPointF& globalPosition)
{
    GridController* grid = GridController::getGridController();
    QList<ActionLayerPtr>* list = categoryList();
    if (!grid || !list || !m_eventsView)
        return;
    m_dragInProgress = true;
    m_released = false;
    grid->setReorderMode(true);
    m_eventsView->setCancelEnterGridEditMode(true);
    m_actionLayer->setHighlighted(false);
    // A copy, since moved() edits the layout's list in place; abandonDrag puts this one back.
    m_originalOrder = *list;

    layOut();
    const QPointF start = m_eventsView->mapToGlobal(m_mouseDownPoint);
    // Both images are made while the tile still shows; it is hidden only once the drag has really
    // started.
    const QImage highlighted = m_actionLayer->dragImageWithHighlight(true);
    const QImage plain = m_actionLayer->dragImageWithHighlight(false);
    const QRectF screen = m_eventsView->screen() ? QRectF(m_eventsView->screen()->geometry()) : QRectF();
    // The callback may come after this object has been destroyed, so it holds a guarded pointer.
    QPointer<GridDragReorder> self(this);
    const bool started = ZRWDragEffectManager::sharedDragEffectManager().startDragShowFromSourceScreenRect(
        screen, start, actionLayerScreenFrame(), QSizeF(), highlighted, plain, true, [self] {
            if (self)
                self->cleanUp();
        });
    // With the tile forgotten here, further movement doesn't try again; that takes a new press.
    if (!started) {
        // The image of a former move is still on its way out.
        m_dragInProgress = false;
        grid->setReorderMode(false);
        m_actionLayer.reset();
        m_originalOrder.clear();
        return;
    }
    {
        // The image over the tile fills the gap it leaves.
        LayerTransaction::Scope noAnimation(true);
        m_actionLayer->setHidden(true);
    }
    // The drag was started from the press point, but the pointer has since moved on, so the image
    // and the order catch up at once.
    moved(globalPosition);
}

void GridDragReorder::moved(const QPointF& globalPosition)
{
    ZRWDragEffectManager::sharedDragEffectManager().updatePosition(globalPosition);
    QList<ActionLayerPtr>* list = categoryList();
    if (!list)
        return;
    // An earlier reorder may have left the frames out of date, and the new index is worked out
    // from them.
    layOut();
    const qsizetype index = newActionLayerIndex(*list);
    const qsizetype current = list->indexOf(m_actionLayer);
    if (index < 0 || current < 0 || index == current)
        return;
    list->removeAt(current);
    // The index counts places after the removal. In a list of 5, index 4 meets a list of 4 and
    // appends the tile.
    list->insert(std::min(index, list->size()), m_actionLayer);
    // In reorder mode the tiles take their implicit animations: they slide to their new places.
    m_gridLayout->reorderActions();
}

// The flag goes up first, so that a hiding or deactivated window no longer abandons a finished
// move. The layout then settles, and the image's start frame becomes the tile's new place, which
// is where it returns. cleanUp follows through the callback given to startDrag.
void GridDragReorder::endDrag()
{
    m_released = true;
    m_originalOrder.clear();
    reportMouseUp();
    layOut();
    ZRWDragEffectManager& manager = ZRWDragEffectManager::sharedDragEffectManager();
    manager.updateDragItemStartFrame(actionLayerScreenFrame());
    manager.endDragShowWithResult(Qt::IgnoreAction);
    if (GridController* grid = GridController::getGridController())
        grid->saveGridActionPositions();
}

// Can be called in any phase. Before a drag it only forgets the tile; during one it restores the
// order and ends the image; after the release it leaves the new order alone and just cuts the
// image's return short.
void GridDragReorder::abandonDrag()
{
    if (!m_dragInProgress) {
        m_actionLayer.reset();
        return;
    }
    if (!m_released) {
        m_released = true;
        reportMouseUp();
        // The tiles go back to the stored order, which stays as it was.
        if (QList<ActionLayerPtr>* list = categoryList(); list && !m_originalOrder.isEmpty()) {
            *list = m_originalOrder;
            m_gridLayout->reorderActions();
        }
        m_originalOrder.clear();
        // The image goes at once, without a slide.
        ZRWDragEffectManager& manager = ZRWDragEffectManager::sharedDragEffectManager();
        // With the image's present place as its start frame, there is no distance left to slide.
        manager.updateDragItemStartFrame(manager.dragWindowRect());
        manager.endDragShowWithResult(Qt::IgnoreAction);
    }
    // This may already run cleanUp through the drag's callback, hence the second look at
    // m_dragInProgress below.
    ZRWDragEffectManager::sharedDragEffectManager().interruptSlideBack();
    // Whatever the image did, the move is over.
    if (m_dragInProgress)
        cleanUp();
}

void GridDragReorder::layoutDestroyed()
{
    // With no layout, categoryList answers null and abandonDrag skips restoring the order. The
    // tile itself is kept alive by m_actionLayer until cleanUp has shown it.
    m_gridLayout = nullptr;
    abandonDrag();
}

bool GridDragReorder::eventFilter(QObject* watched, QEvent* event)
{
    // Only the events view is watched. It is not compared with the guarded pointer: the view hides
    // while it is destroyed, when it is no longer an events view to be cast to.
    if (m_dragInProgress && !m_released &&
        (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide))
        abandonDrag();
    return QObject::eventFilter(watched, event);
}

// The common end of every started move, reached from the effect manager's callback or from
// abandonDrag. The tile is shown before it is forgotten, and without animation, so that it takes
// over from the image at once.
void GridDragReorder::cleanUp()
{
    if (m_actionLayer) {
        LayerTransaction::Scope noAnimation(true);
        m_actionLayer->setHidden(false);
    }
    m_actionLayer.reset();
    m_dragInProgress = false;
    m_released = false;
    if (GridController* grid = GridController::getGridController())
        grid->setReorderMode(false);
}

// Empty when no tile is held or the conversion to the screen fails. The 15 points of extra width
// split into 7 on the left and 8 on the right: a tile from 100 to 180 gives a frame from 93 to
// 188.
QRectF GridDragReorder::actionLayerScreenFrame() const
{
    if (!m_actionLayer)
        return QRectF();
    const std::optional<QRectF> frame =
        GridCellHooks::shared().callMainLayerRectToScreen(rectInMainLayer(*m_actionLayer));
    if (!frame)
        return QRectF();
    // The drag image reaches 7 points left of the tile and 15 below it (its label's upper part).
    return QRectF(frame->x() - 7, frame->y(), frame->width() + 15, frame->height() + 15);
}

// Brings the drag image's window into the main layer's coordinates, the ones the tiles are
// compared in. An answer of -1 means the order stays as it is.
qsizetype GridDragReorder::newActionLayerIndex(const QList<ActionLayerPtr>& list) const
{
    const GridController* grid = GridController::getGridController();
    const QRectF window = ZRWDragEffectManager::sharedDragEffectManager().dragWindowRect();
    if (!grid || window.isEmpty() || !m_eventsView)
        return -1;
    const std::optional<QRectF> inMainLayer = grid->screenRectToMainLayer(window);
    if (!inMainLayer)
        return -1;
    return newActionLayerIndex(list, *inMainLayer, m_actionLayer.get(), m_eventsView->width());
}

qsizetype GridDragReorder::newActionLayerIndex(const QList<ActionLayerPtr>& list, const QRectF& window,
                                               const ActionLayer* dragged, double eventsViewRight)
{
    // The inset comes off both sides, so the tests below use a narrower box than the image's
    // window.
    const double dx = window.x() + GapInset;
    const double dy = window.y();
    const double dw = window.width() - 2 * GapInset;
    const double dh = window.height();
    const qsizetype n = list.size();
    for (qsizetype i = 0; i < n; ++i) {
        const ActionLayer& tile = *list[i];
        const QRectF r = rectInMainLayer(tile);
        // The image has to lie within half a tile height of the row. For a tile at y 200, 100
        // high, its top must be above 150 and its bottom below 350; an image 115 high thus fits
        // with y between 150 and 235.
        const bool band = dy > r.y() - r.height() / 2 && dy + dh < r.y() + r.height() + r.height() / 2;
        if (!band)
            continue;
        // Past the row's right end there is no next tile to form a gap with, so the row's last
        // place is taken. The next test does the same to the left of the first column.
        if (tile.value(QStringLiteral("lastCol")).toBool() && dx + dw > r.x() + r.width() &&
            dx + dw < eventsViewRight + r.width() / 2)
            return i;
        if (tile.value(QStringLiteral("firstCol")).toBool() && dx < r.x() && dx > r.x() - r.width())
            return i;
        if (i < n - 1) {
            const ActionLayer& next = *list[i + 1];
            // The gaps on either side of the dragged tile are where it already is.
            if (&tile == dragged || &next == dragged)
                continue;
            const QRectF nr = rectInMainLayer(next);
            // The box must start past this tile's middle and end before the next one's. With tiles
            // 80 wide at 100 and 200, the middles are 140 and 240, so a box from 145 to 225 fits.
            if (dx > r.x() + r.width() / 2 && dx + dw < nr.x() + nr.width() / 2) {
                // The index after the dragged tile has been taken out of the list.
                qsizetype from = -1;
                for (qsizetype j = 0; j < n && from < 0; ++j) {
                    if (list[j].get() == dragged)
                        from = j;
                }
                // Taking out a tile from before the gap shifts the gap down by one. In A B C D E,
                // moving A between C and D (i = 2) gives 2, hence B C A D E; moving E between A
                // and B (i = 0) gives 1, hence A E B C D.
                return from <= i + 1 ? i : i + 1;
            }
        }
    }
    return -1;
}
