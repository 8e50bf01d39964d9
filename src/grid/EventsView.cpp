/*
 * Turns drags, presses, wheel turns and keys over the grid into highlights, scrolling, long
 * presses and action runs. Points are mapped to the host's layer space, and getActiveLayer finds
 * the tile, button or other layer there. The result stays in m_lastActiveLayer, which a later
 * release or drop acts on instead of looking again. Drag moves settle the target, the key modifier
 * and the copy flag before dropEvent uses them; for presses, a highlight that is still on at the
 * release is the permission to run. m_eventsHandler judges and performs the actions, and other
 * code reaches the view through GridControllerHooks.
 */
#include "EventsView.h"

#include "ActionFile.h"
#include "ActionLayer.h"
#include "CALayerButton.h"
#include "EventsHandler.h"
#include "GridController.h"
#include "GridControllerHooks.h"
#include "GridDatabase.h"
#include "GridLayer.h"
#include "GridLayout.h"
#include "LayerHostWidget.h"
#include "ModifierKeys.h"
#include "NotificationCenter.h"
#include "ScreenCoordinates.h"
#include "TextLayerBase.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QLineF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <array>

namespace {

// The modifier badge: a bold symbol with a dark shadow just under it, so that it reads on any icon.
class KeyModifierBadgeLayer : public TextLayerBase {
public:
    void drawInContext(QPainter& painter) override
    {
        const QRectF area(QPointF(0, 0), bounds().size());
        const QString text = displayedString();
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(drawingFont());
        painter.setPen(QColor(0, 0, 0, 200));
        painter.drawText(area.translated(0, 1), Qt::AlignCenter, text);
        painter.setPen(foregroundColor());
        painter.drawText(area, Qt::AlignCenter, text);
    }
};

// Pairs a key with the ActionFile switch that allows it. The switch is a member pointer, so
// handleKeyModifiers can call it on whichever action lies under the drag.
struct ModifierRow {
    ModifierKey key;
    bool (ActionFile::*enabled)() const;
};

// The first row whose key is held alone and whose switch the action turns on chooses the word.
constexpr std::array<ModifierRow, 4> modifierRows = {{
    {ModifierKey::Option, &ActionFile::optionKeyModifierEnabled},
    {ModifierKey::Command, &ActionFile::commandKeyModifierEnabled},
    {ModifierKey::Shift, &ActionFile::shiftKeyModifierEnabled},
    {ModifierKey::Control, &ActionFile::controlKeyModifierEnabled},
}};

// Drops modifier bits that ModifierKeys::table doesn't list, so that callers can compare the
// result for equality with a single key's modifier.
Qt::KeyboardModifiers programModifiers(Qt::KeyboardModifiers modifiers)
{
    Qt::KeyboardModifiers mask;
    for (const ModifierKeys::Entry& entry : ModifierKeys::table)
        mask |= entry.qtModifier;
    return modifiers & mask;
}

// True when the lists share at least one string; an empty list on either side gives false.
bool intersects(const QStringList& a, const QStringList& b)
{
    return std::any_of(a.begin(), a.end(), [&b](const QString& s) { return b.contains(s); });
}
} // namespace

// One set shared by the whole program. A hook may be unset, so each use tests it before the call.
EventsView::SpecialActionsHooks& EventsView::specialActionsHooks()
{
    static SpecialActionsHooks hooks;
    return hooks;
}

EventsView::PressHooks& EventsView::pressHooks()
{
    static PressHooks hooks;
    return hooks;
}

EventsView::EventsView(QWidget* parent) : QWidget(parent), m_eventsHandler(std::make_unique<EventsHandler>())
{
    setAcceptDrops(true);
    // Movements without a button count for the first-movement watch.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // These closures capture this, so they may not outlive the view; the destructor clears them.
    // The set is shared, so the view built last is the one the hooks reach.
    GridControllerHooks& hooks = GridControllerHooks::shared();
    hooks.setEventsViewGridLayout = [this](GridLayout* layout) { setGridLayout(layout); };
    hooks.eventsViewDragInProgress = [this] { return m_dragInProgress; };
    // Called as the grid opens.
    hooks.updateTrackingAreas = [this] {
        updateTrackingAreas();
        // Remembered so that a drag which opened the grid doesn't at once target the tile that
        // appeared under it; see isTileTheGridOpenedUnder.
        m_pointerAtOpen = QCursor::pos();
    };
    hooks.enterOrExitGridEditMode = [this] { enterOrExitGridEditMode(); };
    hooks.canHandleDragForAction = [this](const GridActionPtr& action, const PasteboardData& pasteboard) {
        return m_eventsHandler->canHandleDragForAction(action, pasteboard, false);
    };
    hooks.expandedSpecialActionsViaDrag = [this] { return m_expandedSpecialActionsViaDrag; };
    hooks.setExpandedSpecialActionsViaDrag = [this](bool expanded) { m_expandedSpecialActionsViaDrag = expanded; };
    // A controller that already exists may have a layout by now; later layouts arrive through the
    // hook above.
    if (GridController* controller = GridController::getGridController())
        setGridLayout(controller->gridLayout());
}

EventsView::~EventsView()
{
    // The delayed and repeating calls use this view, so they are cancelled before its members go
    // away.
    cancelSpecialActionsWait();
    stopLongPress();
    stopEdgeScroll();
    GridControllerHooks& hooks = GridControllerHooks::shared();
    hooks.setEventsViewGridLayout = nullptr;
    hooks.eventsViewDragInProgress = nullptr;
    hooks.updateTrackingAreas = nullptr;
    hooks.enterOrExitGridEditMode = nullptr;
    hooks.canHandleDragForAction = nullptr;
    hooks.expandedSpecialActionsViaDrag = nullptr;
    hooks.setExpandedSpecialActionsViaDrag = nullptr;
}

void EventsView::setGridLayout(GridLayout* layout)
{
    m_gridLayout = layout;
}

// Takes a point in the view's coordinates and returns the tile, button or other layer under it, or
// null when the grid isn't ready or nothing is hit. Callers tell the kinds apart with dynamic
// casts.
LayerPtr EventsView::getActiveLayer(const QPointF& point) const
{
    const GridController* controller = GridController::getGridController();
    if (!m_gridLayout || !controller)
        return nullptr;
    const LayerPtr& mainLayer = m_gridLayout->mainLayer();
    const std::optional<QPointF> inHost = pointInHostLayerSpace(point);
    if (!mainLayer || !mainLayer->superlayer() || !inHost)
        return nullptr;
    // The hit test takes its point in the superlayer's space, not in the main layer's own, so a
    // main layer without a superlayer can't be searched.
    const QPointF inSuperlayer = mainLayer->superlayer()->convertPointFromLayer(*inHost, nullptr);
    const LayerPtr hit = mainLayer->hitTest(inSuperlayer);
    if (!hit)
        return nullptr;
    // A hit on a direct child of a tile, such as its picture or text, counts as the tile. A button
    // inside a tile stays a button, so that it can be pressed by itself.
    if (auto* tile = dynamic_cast<ActionLayer*>(hit->superlayer()); tile && !dynamic_cast<CALayerButton*>(hit.get()))
        return tile->shared_from_this();
    // A modifier badge lies over its tile in the grid layer, not inside it. Its weak reference
    // leads back to the tile, so the badge doesn't hide the tile from the drag that caused it.
    // Without a live reference the hit layer itself is returned.
    if (const LayerPtr tile = hit->value(ActionLayerKey).value<LayerWeakPtr>().lock())
        return tile;
    return hit;
}

// --- Drags --------------------------------------------------------------------------------------

void EventsView::dragEnterEvent(QDragEnterEvent* event)
{
    m_copyActivated = false;
    m_dragInProgress = true;
    PasteboardData::acceptAsCopy(event);
}

void EventsView::dragMoveEvent(QDragMoveEvent* event)
{
    // Moves arrive often and the choice of target needs the types, so the contents are not asked
    // for here; dropEvent builds its own pasteboard.
    const PasteboardData pasteboard = PasteboardData::fromDropEvent(event, PasteboardData::Reading::TypesOnly);
    GridController* controller = GridController::getGridController();
    if (controller)
        controller->setLastDragSender(pasteboard);
    updateDragTarget(event->position(), pasteboard, event->modifiers());
    updateEdgeScroll(event->position());
    // The view never refuses a drag while it moves; a drop that no tile takes is refused.
    PasteboardData::acceptAsCopy(event);
}

void EventsView::updateDragTarget(const QPointF& position, const PasteboardData& pasteboard,
                                  Qt::KeyboardModifiers modifiers)
{
    GridController* controller = GridController::getGridController();
    const LayerPtr layer = getActiveLayer(position);
    // Highlight and m_willHandleItems are both taken back first and given again below if the tile
    // accepts, so a tile that refuses can't keep an earlier yes.
    unhighlightLastActiveLayer();
    const QStringList types = pasteboard.types();
    m_willHandleItems = false;
    // m_lastActiveLayer still holds the layer of the previous call here, so the badge leaves the
    // old tile before the new one can get its own.
    if (layer != m_lastActiveLayer)
        removeModifierFromLayer(m_lastActiveLayer);
    if (m_currentKeyModifier.isEmpty())
        removeModifierFromLayer(layer);

    bool copyCandidate = false;
    // The tile under the pointer at the opening counts as no target for now. The layer itself is
    // kept, so the badge, toggle and m_lastActiveLayer steps still see it.
    const std::shared_ptr<ActionLayer> tile =
        isTileTheGridOpenedUnder(layer) ? nullptr : std::dynamic_pointer_cast<ActionLayer>(layer);
    if (tile && m_eventsHandler->canHandleDragForAction(tile->gridAction(), pasteboard)) {
        const ActionFilePtr actionFile = tile->gridAction()->actionFile();
        // Runs for accepting tiles only. Elsewhere m_currentKeyModifier can keep an older name,
        // which does no harm since dropEvent reads it only when m_willHandleItems is true.
        handleKeyModifiers(actionFile.get(), tile, modifiers);
        tile->setHighlighted(true);
        m_willHandleItems = true;
        copyCandidate =
            tile->gridAction()->type() == QLatin1String("Move Files") && types.contains(PasteboardType::Filenames);
    }

    if (layer && layer->name() == SpecialActionsToggleName) {
        if (controller && controller->specialActionsSectionHidden() && !m_expandSpecialActionsWaitTimer) {
            // Started once per stay on the toggle: further moves there find the timer set and
            // don't put the expansion off. Moving to another layer cancels it.
            m_expandSpecialActionsWaitTimer = Scheduler::shared().callAfter(
                ExpandSpecialActionsWait, [this] { expandSpecialActionsWaitComplete(); }, this);
            if (const auto& animate = specialActionsHooks().animateChevrons)
                animate();
        }
    } else {
        cancelSpecialActionsWait();
    }
    m_lastActiveLayer = layer;

    // Files for a "Move Files" tile are copied when the source offers nothing but copying, or when
    // the drag's contents can only be copied.
    m_copyActivated = copyCandidate && (pasteboard.draggingSourceOperationMask() == Qt::CopyAction ||
                                        intersects(types, PasteboardType::copyOnlyTypes()));
}

bool EventsView::isTileTheGridOpenedUnder(const LayerPtr& layer)
{
    // The opening point is hit-tested anew on each call, because scrolling or a new layout can put
    // another tile there. The first call that finds the pointer anywhere else forgets the point,
    // so coming back to the first tile later makes it a normal target.
    if (!m_pointerAtOpen)
        return false;
    if (dynamic_cast<ActionLayer*>(layer.get()) && layer == getActiveLayer(mapFromGlobal(QPointF(*m_pointerAtOpen))))
        return true;
    // The pointer is elsewhere: every tile it comes to now is one it was moved onto.
    m_pointerAtOpen.reset();
    return false;
}

// --- Scrolling the tiles of a grid taller than its screen ----------------------------------------

std::optional<QPointF> EventsView::pointInHostLayerSpace(const QPointF& point) const
{
    const GridController* controller = GridController::getGridController();
    LayerHostWidget* host = controller ? controller->gridBackgroundView() : nullptr;
    if (!host)
        return std::nullopt;
    // The events window lies over the grid window; the point goes through the screen to the host.
    return host->toLayerSpace(host->mapFromGlobal(mapToGlobal(point)));
}

// Gives the point in the grid layer's space, the one edgeScrollDirection compares with the tile
// viewport. There is no value without a host, a layout or a grid layer.
std::optional<QPointF> EventsView::pointInGridLayer(const QPointF& point) const
{
    const std::optional<QPointF> inHost = pointInHostLayerSpace(point);
    if (!m_gridLayout || !m_gridLayout->gridLayer() || !inHost)
        return std::nullopt;
    return m_gridLayout->gridLayer()->convertPointFromLayer(*inHost, nullptr);
}

// The distance from one row of tiles to the next, the unit for the wheel and the arrow keys.
// Without a layout only the gap is left.
double EventsView::tileRowHeight() const
{
    return double((m_gridLayout ? m_gridLayout->iconSize() : 0) + GridLayout::RowGap);
}

// Positive points go towards the lower rows, as the Down key and the bottom edge use them;
// negative points go back up.
void EventsView::scrollTiles(double points)
{
    if (GridController* controller = GridController::getGridController())
        controller->scrollTilesBy(points);
}

// Gives -1 in the zone inside the top edge, 1 near or below the bottom edge, and 0 elsewhere or
// when there is no viewport. With a viewport y of 100 and a height of 300, top is 400: a point at
// 400 gives -1, one at 401 gives 0 and one at 100 gives 1.
int EventsView::edgeScrollDirection(const QPointF& point) const
{
    const GridController* controller = GridController::getGridController();
    const std::optional<QRectF> viewport = controller ? controller->tileViewport() : std::nullopt;
    const std::optional<QPointF> at = viewport ? pointInGridLayer(point) : std::nullopt;
    if (!at)
        return 0;
    // Layer coordinates grow upwards: the viewport's top edge is its largest y.
    const double top = viewport->y() + viewport->height();
    if (at->y() <= top && at->y() > top - EdgeScrollZone)
        return -1;
    if (at->y() < viewport->y() + EdgeScrollZone)
        return 1;
    return 0;
}

void EventsView::updateEdgeScroll(const QPointF& position)
{
    // Position and direction are stored before the timer is looked at. A timer already running
    // reads them from the members, so a drag that goes from one edge to the other needs no
    // restart.
    m_lastDragPosition = position;
    m_edgeScrollDirection = edgeScrollDirection(position);
    if (m_edgeScrollDirection == 0) {
        stopEdgeScroll();
        return;
    }
    if (m_edgeScrollTimer)
        return;
    // A drag resting near the edge goes on scrolling; the tile under it changes as the tiles pass.
    m_edgeScrollTimer = Scheduler::shared().callEvery(
        EdgeScrollInterval,
        [this] {
            GridController* controller = GridController::getGridController();
            // Ends the repetition when the drag is over or scrollTilesBy returns false. The next
            // drag move near an edge starts it again.
            if (!controller || !m_dragInProgress ||
                !controller->scrollTilesBy(EdgeScrollStep * m_edgeScrollDirection)) {
                stopEdgeScroll();
                return;
            }
            // No event comes with a timer step, so the target is worked out from the last
            // position, the pasteboard that dragMoveEvent left with the controller, and the keys
            // held now.
            updateDragTarget(m_lastDragPosition, controller->lastDragSender(), QGuiApplication::keyboardModifiers());
        },
        this);
}

void EventsView::stopEdgeScroll()
{
    if (m_edgeScrollTimer)
        Scheduler::shared().cancel(m_edgeScrollTimer);
    m_edgeScrollTimer = 0;
}

void EventsView::wheelEvent(QWheelEvent* event)
{
    const GridController* controller = GridController::getGridController();
    if (!controller || !controller->tileViewport()) {
        // Without a tile viewport there is nothing to scroll; ignoring the event lets Qt offer it
        // to the parent widget.
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    // Touchpads give pixels, which are used as they are. A wheel gives angles, 120 for one usual
    // notch: -120 becomes +1 row height and 60 becomes minus half a row. The sign is turned
    // because Qt counts a turn away from the user as positive, and that must bring back the upper
    // rows.
    scrollTiles(!pixels.isNull() ? -double(pixels.y()) : -double(event->angleDelta().y()) / 120 * tileRowHeight());
    event->accept();
}

void EventsView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    stopEdgeScroll();
    // Must come while m_lastActiveLayer still names the tile the drag was last over, since the
    // badge is found through it.
    removeModifierFromLayer(m_lastActiveLayer);
    unhighlightLastActiveLayer();
    m_copyActivated = false;
    m_dragInProgress = false;
    m_pointerAtOpen.reset();
    collapseGrid();
}

void EventsView::dropEvent(QDropEvent* event)
{
    // Timers, badge and highlight are cleared before the action runs, so that nothing of the drag
    // is left on the grid whatever the action does.
    cancelSpecialActionsWait();
    stopEdgeScroll();
    removeModifierFromLayer(m_lastActiveLayer);
    unhighlightLastActiveLayer();
    m_dragInProgress = false;
    m_pointerAtOpen.reset();
    // Taken or refused, the drag is over: a key typed next no longer runs on its items.
    GridController* controller = GridController::getGridController();
    if (controller)
        controller->dragEnded();

    const std::shared_ptr<ActionLayer> tile = std::dynamic_pointer_cast<ActionLayer>(m_lastActiveLayer);
    // The target is the one the last drag move or edge-scroll step settled, not one looked up at
    // the drop's position. The exchange clears the yes even when the tile is gone, so it can't
    // serve a later drop.
    const bool handled = std::exchange(m_willHandleItems, false) && tile && tile->gridAction();
    if (handled) {
        const PasteboardData pasteboard = PasteboardData::fromDropEvent(event);
        // The handler takes the key modifier and the copy flag as state, so both must be set
        // before performActionDrag. They are set even when empty or false, which replaces the
        // values of an earlier drop.
        m_eventsHandler->setKeyModifier(m_currentKeyModifier);
        m_eventsHandler->setCopyActivated(m_copyActivated);
        PasteboardData::acceptAsCopy(event);
        m_eventsHandler->performActionDrag(tile->gridAction(), pasteboard);
        return;
    }
    // A tile of the grid being moved is dropped by the reorder; anything else slides back.
    if (controller && controller->reorderMode())
        PasteboardData::acceptAsCopy(event);
    else
        event->ignore();
}

// Turns the light off but keeps m_lastActiveLayer, because callers such as dropEvent still read it
// afterwards.
void EventsView::unhighlightLastActiveLayer()
{
    if (m_lastActiveLayer)
        m_lastActiveLayer->setHighlighted(false);
}

// --- Special actions and leaving ----------------------------------------------------------------

void EventsView::cancelSpecialActionsWait()
{
    // Stopping the chevrons doesn't depend on a running timer, so this function can be called at
    // any time, also when no wait was started.
    if (const auto& stop = specialActionsHooks().stopAnimatingChevrons)
        stop();
    if (m_expandSpecialActionsWaitTimer)
        Scheduler::shared().cancel(m_expandSpecialActionsWaitTimer);
    m_expandSpecialActionsWaitTimer = 0;
}

void EventsView::expandSpecialActionsWaitComplete()
{
    // The call has just fired, so its id is forgotten, not cancelled. A nonzero id would keep
    // updateDragTarget from starting another wait.
    m_expandSpecialActionsWaitTimer = 0;
    if (const auto& stop = specialActionsHooks().stopAnimatingChevrons)
        stop();
    const GridController* controller = GridController::getGridController();
    // The section may have been unfolded by other means during the wait; a toggle would then fold
    // it again.
    if (controller && controller->specialActionsSectionHidden()) {
        // The toggle is left to a separate Scheduler call and doesn't run inside this one. It
        // captures nothing of the view and looks its hook up when it runs.
        Scheduler::shared().callAfter(0, [] {
            if (const auto& toggle = specialActionsHooks().toggleSpecialActionsSection)
                toggle();
        });
        m_expandedSpecialActionsViaDrag = true;
    }
}

void EventsView::collapseGrid()
{
    // While a tile is being reordered the grid stays open, even if the pointer leaves it.
    GridController* controller = GridController::getGridController();
    if (!controller || controller->reorderMode())
        return;
    const double delay = controller->gridOpenedFromScreenTopDrag() ? CollapseGridDelayFromScreenTop : CollapseGridDelay;
    Scheduler::shared().callAfter(
        delay, [controller] { controller->hideGridAfterDragExited(); }, controller);
}

// --- The modifier badge -------------------------------------------------------------------------

void EventsView::handleKeyModifiers(const ActionFile* actionFile, const std::shared_ptr<ActionLayer>& tile,
                                    Qt::KeyboardModifiers modifiers)
{
    // Cleared first, so that a key let go over the same tile leaves no modifier for the drop.
    m_currentKeyModifier.clear();
    const Qt::KeyboardModifiers held = programModifiers(modifiers);
    if (actionFile && tile) {
        for (const ModifierRow& row : modifierRows) {
            // Equality, not a bit test: Option held together with Shift matches neither row, so no
            // modifier is chosen. A row whose switch is off is passed over as well.
            if (held != ModifierKeys::qtModifier(row.key) || !(actionFile->*row.enabled)())
                continue;
            // The name goes to the handler at the drop, while the label is what the badge shows.
            m_currentKeyModifier = ModifierKeys::name(row.key);
            addModifier(ModifierKeys::keyLabel(row.key), tile);
            return;
        }
    }
    // The badge always tells what the drop would do: none once the key is let go.
    removeModifierFromLayer(tile);
}

// Puts a badge with the symbol over the middle of the tile, replacing one that shows another
// symbol. Does nothing without a tile or a grid layer.
void EventsView::addModifier(const QString& symbol, const std::shared_ptr<ActionLayer>& tile)
{
    if (!tile || !m_gridLayout || !m_gridLayout->gridLayer())
        return;
    if (const LayerPtr badge = keyModifierLayer(tile)) {
        // This runs on every drag move with a key held, so a badge that already shows the symbol
        // is left as it is and not rebuilt.
        const auto* text = dynamic_cast<const TextLayerBase*>(badge.get());
        // Another key held on the same tile: its symbol replaces the old one.
        if (text && text->string() == symbol)
            return;
        removeModifierFromLayer(tile);
    }
    const LayerPtr gridLayer = m_gridLayout->gridLayer();
    const auto badge = std::make_shared<KeyModifierBadgeLayer>();
    QFont font = QApplication::font();
    font.setBold(true);
    badge->setFont(font);
    const QRectF frame = tile->frame();
    const QRectF bounds = tile->bounds();
    // For a tile 110 wide the font starts at 110 / 2.2 = 50. It may be made smaller below, once
    // the width of the symbol is known.
    badge->setFontSize(bounds.width() / 2.2);
    badge->setString(symbol);
    // The key's name ("Shift") fits the badge's width.
    const double width = bounds.width() / 1.8;
    // The text is measured against an image of fixed density, 3780 dots per metre or about 96 per
    // inch, so that the result doesn't change with the screen's own density.
    QImage measuring(1, 1, QImage::Format_ARGB32_Premultiplied);
    measuring.setDotsPerMeterX(3780);
    measuring.setDotsPerMeterY(3780);
    const double advance = QFontMetricsF(badge->drawingFont(), &measuring).horizontalAdvance(symbol);
    // The symbol may fill 90% of the badge. With a tile 110 wide the limit is 110 / 1.8 * 0.9 =
    // 55, so a symbol measuring 110 brings the font from 50 down to 50 * 55 / 110 = 25. A narrower
    // symbol keeps the full size.
    if (advance > width * 0.9)
        badge->setFontSize(bounds.width() / 2.2 * width * 0.9 / advance);
    badge->setAlignmentMode(TextLayerBase::Alignment::Center);
    badge->setForegroundColor(Qt::white);
    if (const GridController* controller = GridController::getGridController())
        badge->setContentsScale(controller->contentsScale());
    const double height = bounds.height() * 0.5;
    // Centres the badge on the tile. A tile at (10, 10) of 90 by 90 gets a badge 50 wide and 45
    // high at x = 10 + 45 - 25 = 30 and y = 10 + 45 - 22.5 = 32.5.
    QRectF rect(frame.x() + bounds.width() / 2 - width / 2, frame.y() + bounds.height() / 2 - height / 2, width,
                height);
    // The tile's frame is in its superlayer's space but the badge goes into the grid layer, so a
    // tile nested deeper needs its rectangle converted.
    if (tile->superlayer() && tile->superlayer() != gridLayer.get())
        rect = tile->superlayer()->convertRectToLayer(rect, gridLayer.get());
    {
        // The scope keeps the badge from sliding or growing into place; whole coordinates keep its
        // text sharp.
        LayerTransaction::Scope noAnimation(true);
        badge->setFrame(ScreenCoordinates::integralRect(rect));
    }
    // The badge points back at its tile weakly; the tile holds the badge.
    badge->setValue(ActionLayerKey, QVariant::fromValue(LayerWeakPtr(tile)));
    gridLayer->addSublayer(badge);
    // Lets keyModifierLayer find the badge again, which both replacing and removing it depend on.
    tile->setValue(KeyModifierLayerKey, QVariant::fromValue(LayerPtr(badge)));
}

// Undoes both halves of addModifier: the place in the layer tree and the tile's reference. Leaving
// either would keep the badge alive. A null tile or one without a badge is left alone, so callers
// needn't test.
void EventsView::removeModifierFromLayer(const LayerPtr& tile)
{
    const LayerPtr badge = keyModifierLayer(tile);
    if (!badge)
        return;
    badge->removeFromSuperlayer();
    tile->setValue(KeyModifierLayerKey, QVariant());
}

LayerPtr EventsView::keyModifierLayer(const LayerPtr& tile)
{
    return tile ? tile->value(KeyModifierLayerKey).value<LayerPtr>() : nullptr;
}

// --- Presses ------------------------------------------------------------------------------------

namespace {
// The two tiles that never start a long press. A null action is not special; handleMouseDown tests
// for it separately.
bool isSpecialTile(const GridActionPtr& action)
{
    return action && (action->aId() == AddToGridActionId || action->aId() == StashlineBaseActionId);
}

bool activatedViaServices()
{
    const auto& hook = GridControllerHooks::shared().activatedViaServices;
    return hook && hook();
}

// An unset hook gives an empty pasteboard, so callers needn't test for one.
PasteboardData servicesPasteboard()
{
    const auto& hook = GridControllerHooks::shared().servicesPasteboard;
    return hook ? hook() : PasteboardData();
}

// Calls the hook if it is set and does nothing otherwise, so the press and key code can pass
// events on without testing each hook.
template <typename... Args> void forward(const std::function<void(Args...)>& hook, Args... args)
{
    if (hook)
        hook(args...);
}
} // namespace

void EventsView::mousePressEvent(QMouseEvent* event)
{
    // The grid hangs a little over the status item's icon: a press of either button there is a
    // click on the icon, which closes the open grid. Its release runs nothing, as a right click's.
    GridController* controller = GridController::getGridController();
    if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && controller &&
        controller->isGridOpen() && controller->isOverStatusItem(event->globalPosition())) {
        m_rightClickInProgress = true;
        unhighlightLastActiveLayer();
        controller->closeGrid();
        event->accept();
        return;
    }
    // Control-click (Qt's Meta) is a right click, as a one-button mouse makes it.
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::MetaModifier))) {
        // Makes the moves and the release that follow skip the left button's handling, which
        // matters for a Control-click because it uses that same button.
        m_rightClickInProgress = true;
        rightMouseDown(event->position());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A right click whose release went elsewhere, to its menu for instance, would leave the flag
    // set and swallow this press's release.
    m_rightClickInProgress = false;
    // Comes before the hooks, so that m_lastActiveLayer already names the pressed layer when they
    // run.
    handleMouseDown(event->position());
    forward(pressHooks().reorderMouseDown, event);
    forward(pressHooks().stashlineMouseDown, event);
    event->accept();
}

void EventsView::mouseMoveEvent(QMouseEvent* event)
{
    // No drag holds the pointer: it has moved by itself, and may come to the tile under it at the
    // opening on purpose.
    if (m_pointerAtOpen && event->globalPosition().toPoint() != *m_pointerAtOpen)
        m_pointerAtOpen.reset();
    if (event->buttons().testFlag(Qt::LeftButton) && !m_rightClickInProgress) {
        mouseDragged(event->position());
        forward(pressHooks().reorderMouseDragged, event);
        forward(pressHooks().stashlineMouseDragged, event);
        return;
    }
    // A move with the button up tells a tile being moved that its release went elsewhere.
    if (!event->buttons().testFlag(Qt::LeftButton))
        forward(pressHooks().reorderMouseDragged, event);
    // m_trackingArea is a watch for one movement, armed by updateTrackingAreas as the grid opens.
    // Movements with a button down don't use it up.
    if (event->buttons() != Qt::NoButton || !m_trackingArea)
        return;
    // X11 reports a movement when a window maps under a still pointer; only a new place counts.
    if (event->globalPosition().toPoint() == m_trackingStart)
        return;
    const GridController* controller = GridController::getGridController();
    // Grid edit mode keeps the key labels. The watch ends below in either case.
    if (controller && !controller->inGridEditMode())
        GridController::getGridController()->hideServicesKeyLabels();
    m_trackingArea = false;
}

void EventsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_rightClickInProgress) {
        // The release of a right click (or Control-click) runs nothing.
        m_rightClickInProgress = false;
        unhighlightLastActiveLayer();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    mouseUp();
    forward(pressHooks().reorderMouseUp, event);
}

void EventsView::handleMouseDown(const QPointF& point)
{
    unhighlightLastActiveLayer();
    const LayerPtr layer = getActiveLayer(point);
    if (const auto tile = std::dynamic_pointer_cast<ActionLayer>(layer)) {
        const GridActionPtr action = tile->gridAction();
        // During a Services request a tile lights up if it takes the request's items, otherwise if
        // it can be clicked. mouseUp runs lit tiles only, so this test decides what a click can
        // do.
        if (activatedViaServices())
            tile->setHighlighted(m_eventsHandler->canHandleDragForAction(action, servicesPasteboard(), false));
        else
            tile->setHighlighted(m_eventsHandler->canHandleClickForAction(action));
        // Tiles that can't run still start the long press; the special tiles never do.
        if (!m_waitingForEnterGridEditMode && action && !isSpecialTile(action)) {
            // The id is kept so that a release or a move too far can cancel the call before it
            // fires.
            m_longPressCall = Scheduler::shared().callAfter(
                LongPressDelay, [this] { enterGridEditMode(); }, this);
            m_waitingForEnterGridEditMode = true;
            // stopLongPress leaves this flag true after each press, so it must be cleared here or
            // enterGridEditMode would refuse the new long press.
            m_cancelEnterGridEditMode = false;
            m_enteredGridEditMode = false;
            m_mouseDownPoint = point;
        }
    } else if (dynamic_cast<CALayerButton*>(layer.get())) {
        layer->setHighlighted(true);
    }
    // Set even when the press hit nothing: mouseUp takes a layer that is neither tile nor button
    // as a click on the empty grid.
    m_lastActiveLayer = layer;
}

void EventsView::stopLongPress()
{
    // A voided long press is cancelled outright, so that the next press gets its own.
    m_cancelEnterGridEditMode = true;
    if (m_longPressCall)
        Scheduler::shared().cancel(m_longPressCall);
    m_longPressCall = 0;
    m_waitingForEnterGridEditMode = false;
}

// Passing true also cancels a long press under way. Passing false clears the flag but doesn't
// bring a cancelled one back.
void EventsView::setCancelEnterGridEditMode(bool cancel)
{
    if (cancel)
        stopLongPress();
    m_cancelEnterGridEditMode = cancel;
}

void EventsView::enterGridEditMode()
{
    m_longPressCall = 0;
    const GridController* controller = GridController::getGridController();
    if (!m_cancelEnterGridEditMode && !(controller && controller->reorderMode())) {
        // Tells mouseUp that the press was spent on the long press, so the release doesn't run the
        // tile too.
        m_enteredGridEditMode = true;
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVEnterGridEditMode"), this);
    }
    m_waitingForEnterGridEditMode = false;
}

void EventsView::mouseDragged(const QPointF& point)
{
    const LayerPtr layer = getActiveLayer(point);
    const bool lastIsButton = dynamic_cast<CALayerButton*>(m_lastActiveLayer.get()) != nullptr;
    const bool lastIsTile = dynamic_cast<ActionLayer*>(m_lastActiveLayer.get()) != nullptr;
    // The light is taken off first and given back below if the pointer is still on the pressed
    // layer. m_lastActiveLayer doesn't change during the drag, so leaving the tile and coming back
    // lights it again.
    if ((lastIsButton || lastIsTile) && m_lastActiveLayer->highlighted())
        m_lastActiveLayer->setHighlighted(false);
    // The pressed tile or button stays lit only while the pointer is over it.
    const auto tile = std::dynamic_pointer_cast<ActionLayer>(layer);
    const bool canRun = (tile && m_eventsHandler->canHandleClickForAction(tile->gridAction())) ||
                        dynamic_cast<CALayerButton*>(layer.get()) != nullptr;
    if (canRun && layer == m_lastActiveLayer)
        layer->setHighlighted(true);
    // Small tremors of the hand are allowed. Beyond LongPressSlop, measured in a straight line
    // from the press and not along the path, the press counts as a drag.
    if (m_waitingForEnterGridEditMode && QLineF(point, m_mouseDownPoint).length() > LongPressSlop)
        stopLongPress();
}

void EventsView::mouseUp()
{
    stopLongPress();
    // A copy that keeps the layer alive: running an action can close or rebuild the grid and
    // change m_lastActiveLayer meanwhile.
    const LayerPtr last = m_lastActiveLayer;
    const auto tile = std::dynamic_pointer_cast<ActionLayer>(last);
    auto* button = dynamic_cast<CALayerButton*>(last.get());
    // A tile or button left before the release has lost its light in mouseDragged, so letting go
    // elsewhere runs nothing.
    if (last && last->highlighted()) {
        if (tile) {
            tile->setHighlighted(false);
            const GridActionPtr action = tile->gridAction();
            if (!m_enteredGridEditMode && action) {
                if (activatedViaServices()) {
                    // The click acts as a drop of the Services request's items.
                    const PasteboardData pasteboard = servicesPasteboard();
                    // Asked again because the light alone doesn't prove that the tile takes the
                    // Services items: mouseDragged relights tiles by the click test.
                    if (m_eventsHandler->canHandleDragForAction(action, pasteboard, false))
                        m_eventsHandler->performActionDrag(action, pasteboard, false);
                } else {
                    m_eventsHandler->performActionClick(action);
                }
            }
        } else if (button) {
            // Some buttons keep their light after a click. This is settled before performAction,
            // which may change the grid.
            if (button->unhighighlightsOnMouseUp())
                button->setHighlighted(false);
            button->performAction();
        }
    } else if (!tile && !button) {
        // The press hit neither a tile nor a button. In grid edit mode that ends the mode;
        // otherwise it closes the grid, unless the click merely dismissed a menu or followed a
        // long press.
        GridController* controller = GridController::getGridController();
        if (controller && controller->inGridEditMode()) {
            NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVExitGridEditMode"), this);
        } else if (!m_ignoreNextClick && !m_enteredGridEditMode) {
            collapseGrid();
        }
        // Used up by one click on the empty grid. Clicks on tiles and buttons neither look at it
        // nor clear it.
        m_ignoreNextClick = false;
    }
    // Comes last, as the branches above still need to know whether this press became a long press.
    m_enteredGridEditMode = false;
}

void EventsView::rightMouseDown(const QPointF& point)
{
    unhighlightLastActiveLayer();
    const auto tile = std::dynamic_pointer_cast<ActionLayer>(getActiveLayer(point));
    const GridController* controller = GridController::getGridController();
    // The add tile has no menu, and neither has the empty grid. m_lastActiveLayer then keeps its
    // old value, already unlit.
    if (!tile || !tile->gridAction() || tile->gridAction()->aId() == AddToGridActionId)
        return;
    if (controller && controller->actionMenusDisabled())
        return;
    tile->setHighlighted(true);
    // Set before the menu opens, so that menuDidClose can take the light off this tile.
    m_lastActiveLayer = tile;
    tile->showActionMenu();
}

void EventsView::menuDidClose()
{
    // The click that closes the menu may also reach this view, where it would count as one on the
    // empty grid and close it. mouseUp skips that one.
    m_ignoreNextClick = true;
    forward(pressHooks().unhighlightAddActionDropdown);
    unhighlightLastActiveLayer();
}

void EventsView::watchMenu(QMenu* menu)
{
    // The unique connection makes it harmless to watch the same menu twice; menuDidClose still
    // runs once each time it hides.
    if (menu)
        connect(menu, &QMenu::aboutToHide, this, &EventsView::menuDidClose, Qt::UniqueConnection);
}

// Arms the watch for the first real movement and notes where the pointer stands, which
// mouseMoveEvent needs to tell a true movement from a reported one.
void EventsView::updateTrackingAreas()
{
    m_trackingArea = true;
    m_trackingStart = QCursor::pos();
}

// --- Keys ---------------------------------------------------------------------------------------

void EventsView::enterOrExitGridEditMode()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const GridController* controller = GridController::getGridController();
    // Pressing and releasing the key both lead here, and the key's present state decides, not the
    // event. Option down enters the mode; Option up leaves it if it is on.
    if (ModifierKeys::isOptionKeyDown())
        center.postNotification(QStringLiteral("QVEnterGridEditMode"), this);
    else if (controller && controller->inGridEditMode())
        center.postNotification(QStringLiteral("QVExitGridEditMode"), this);
}

void EventsView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Alt) {
        // A held key repeats its press events; without this test each repeat would post the
        // notification again.
        if (!event->isAutoRepeat())
            enterOrExitGridEditMode();
        return;
    }
    keyDown(event->key(), event->modifiers());
}

void EventsView::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Alt && !event->isAutoRepeat())
        enterOrExitGridEditMode();
}

void EventsView::keyDown(int key, Qt::KeyboardModifiers modifiers)
{
    GridController* controller = GridController::getGridController();
    // Also guarantees a controller to runGridActionForKey, which uses it without a test.
    if (!controller || !controller->isGridOpen())
        return;
    if (key == Qt::Key_Escape) {
        controller->closeGrid();
        return;
    }
    // The arrows fold and unfold the special section; where that does not apply, they scroll.
    if (key == Qt::Key_Up) {
        if (!controller->specialActionsSectionHidden())
            forward(specialActionsHooks().toggleSpecialActionsSection);
        else
            scrollTiles(-tileRowHeight());
        return;
    }
    if (key == Qt::Key_Down) {
        if (controller->specialActionsSectionHidden())
            forward(specialActionsHooks().toggleSpecialActionsSection);
        else
            scrollTiles(tileRowHeight());
        return;
    }
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        const std::optional<QRectF> viewport = controller->tileViewport();
        // A page is one row less than the viewport, so that one row stays in sight, but never less
        // than a row. With rows of 100, a viewport of 400 gives 300 and one of 150 gives 100.
        // Without a viewport it is 0.
        const double page = viewport ? std::max(tileRowHeight(), viewport->height() - tileRowHeight()) : 0;
        scrollTiles(key == Qt::Key_PageUp ? -page : page);
        return;
    }
    // Qt's key is the character of the key itself, also while Control turns the text into a
    // control code; codes from 0x01000000 up are keys without a character.
    if (key <= 0 || key >= 0x01000000)
        return;
    const char32_t character = char32_t(key);
    const QString typed = QString::fromUcs4(&character, 1).toUpper();
    // The keypad bit is removed so that a digit typed there finds the same tile as one from the
    // main row.
    const GridActionPtr action = gridActionForKey(typed, modifiers & ~Qt::KeypadModifier);
    if (!action)
        return;
    // Shift picks the tile; it must not slow the close down.
    controller->setDisableSlowAnimation(true);
    runGridActionForKey(action);
    // Switched back at once, so that closes started later by other means keep their slow
    // animation.
    controller->setDisableSlowAnimation(false);
}

GridActionPtr EventsView::gridActionForKey(const QString& key, Qt::KeyboardModifiers modifiers) const
{
    const bool commandAlone = programModifiers(modifiers) == ModifierKeys::qtModifier(ModifierKey::Command);
    // With Command and no other modifier, A and D stand for the two special tiles. They are looked
    // for among the layout's tiles, so one that is not in the layout can't be run. There is no
    // fall back to a tile whose own key is A or D.
    if (commandAlone && (key == QLatin1String("A") || key == QLatin1String("D"))) {
        if (!m_gridLayout)
            return nullptr;
        const qint64 id = key == QLatin1String("A") ? AddToGridActionId : StashlineBaseActionId;
        for (const ActionLayerPtr& tile : m_gridLayout->editableActionLayers()) {
            if (tile->gridAction() && tile->gridAction()->aId() == id)
                return tile->gridAction();
        }
        return nullptr;
    }
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    // The key is bound as a parameter, so a typed quote can't break the statement. Modifiers play
    // no part in this lookup.
    const QList<QVariantMap> rows =
        database.runQuery(QStringLiteral("SELECT id FROM actions WHERE services_key = (?)"), {key});
    if (rows.isEmpty())
        return nullptr;
    // If several actions share the key, the first row returned wins.
    return database.getGridActionWithId(rows.first().value(QStringLiteral("id")).toLongLong());
}

void EventsView::runGridActionForKey(const GridActionPtr& gridAction)
{
    const GridController* controller = GridController::getGridController();
    // A pending drag goes before a Services request, and that before a plain click. The first case
    // that applies is final: a tile that refuses the dragged items isn't clicked instead.
    if (controller->dragPending()) {
        // The key drops what is being dragged on the tile.
        const PasteboardData dragSender = controller->lastDragSender();
        if (m_eventsHandler->canHandleDragForAction(gridAction, dragSender))
            m_eventsHandler->performActionDrag(gridAction, dragSender);
    } else if (activatedViaServices()) {
        const PasteboardData pasteboard = servicesPasteboard();
        if (m_eventsHandler->canHandleDragForAction(gridAction, pasteboard, false))
            m_eventsHandler->performActionDrag(gridAction, pasteboard, false);
    } else if (m_eventsHandler->canHandleClickForAction(gridAction)) {
        m_eventsHandler->performActionClick(gridAction);
    }
}
