#include "EventsView.h"

#include "ActionFile.h"
#include "ActionLayer.h"
#include "CALayerButton.h"
#include "EventsHandler.h"
#include "GridController.h"
#include "GridControllerHooks.h"
#include "GridLayer.h"
#include "GridLayout.h"
#include "LayerHostWidget.h"
#include "ModifierKeys.h"
#include "ScreenCoordinates.h"
#include "TextLayerBase.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QPainter>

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

struct ModifierRow {
    ModifierKey key;
    bool (ActionFile::*enabled)() const;
    const char16_t* symbol;
};

// The first row whose key is held alone and whose switch the action turns on chooses the word.
constexpr std::array<ModifierRow, 4> modifierRows = {{
    {ModifierKey::Option, &ActionFile::optionKeyModifierEnabled, u"⌥"},
    {ModifierKey::Command, &ActionFile::commandKeyModifierEnabled, u"⌘"},
    {ModifierKey::Shift, &ActionFile::shiftKeyModifierEnabled, u"⇧"},
    {ModifierKey::Control, &ActionFile::controlKeyModifierEnabled, u"⌃"},
}};

Qt::KeyboardModifiers programModifiers(Qt::KeyboardModifiers modifiers)
{
    Qt::KeyboardModifiers mask;
    for (const ModifierKeys::Entry& entry : ModifierKeys::table)
        mask |= entry.qtModifier;
    return modifiers & mask;
}

bool intersects(const QStringList& a, const QStringList& b)
{
    return std::any_of(a.begin(), a.end(), [&b](const QString& s) { return b.contains(s); });
}
} // namespace

EventsView::SpecialActionsHooks& EventsView::specialActionsHooks()
{
    static SpecialActionsHooks hooks;
    return hooks;
}

EventsView::EventsView(QWidget* parent) : QWidget(parent), m_eventsHandler(std::make_unique<EventsHandler>())
{
    setAcceptDrops(true);
    GridControllerHooks& hooks = GridControllerHooks::shared();
    hooks.setEventsViewGridLayout = [this](GridLayout* layout) { setGridLayout(layout); };
    hooks.eventsViewDragInProgress = [this] { return m_dragInProgress; };
    if (GridController* controller = GridController::getGridController())
        setGridLayout(controller->gridLayout());
}

EventsView::~EventsView()
{
    cancelSpecialActionsWait();
    GridControllerHooks& hooks = GridControllerHooks::shared();
    hooks.setEventsViewGridLayout = nullptr;
    hooks.eventsViewDragInProgress = nullptr;
}

void EventsView::setGridLayout(GridLayout* layout)
{
    m_gridLayout = layout;
}

LayerPtr EventsView::getActiveLayer(const QPointF& point) const
{
    const GridController* controller = GridController::getGridController();
    if (!m_gridLayout || !controller)
        return nullptr;
    const LayerPtr& mainLayer = m_gridLayout->mainLayer();
    LayerHostWidget* host = controller->gridBackgroundView();
    if (!mainLayer || !mainLayer->superlayer() || !host)
        return nullptr;
    // The events window lies over the grid window; the point goes through the screen to the host.
    const QPointF hostPoint = host->mapFromGlobal(mapToGlobal(point));
    const QPointF inSuperlayer = mainLayer->superlayer()->convertPointFromLayer(host->toLayerSpace(hostPoint), nullptr);
    const LayerPtr hit = mainLayer->hitTest(inSuperlayer);
    if (!hit)
        return nullptr;
    if (auto* tile = dynamic_cast<ActionLayer*>(hit->superlayer()); tile && !dynamic_cast<CALayerButton*>(hit.get()))
        return tile->shared_from_this();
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
    const PasteboardData pasteboard = PasteboardData::fromDropEvent(event, PasteboardData::Reading::TypesOnly);
    m_lastDragSender = pasteboard;

    const LayerPtr layer = getActiveLayer(event->position());
    unhighlightLastActiveLayer();
    const QStringList types = pasteboard.types();
    m_willHandleItems = false;
    if (layer != m_lastActiveLayer)
        removeModifierFromLayer(m_lastActiveLayer);
    if (m_currentKeyModifier.isEmpty())
        removeModifierFromLayer(layer);

    bool copyCandidate = false;
    const std::shared_ptr<ActionLayer> tile = std::dynamic_pointer_cast<ActionLayer>(layer);
    if (tile && m_eventsHandler->canHandleDragForAction(tile->gridAction(), pasteboard)) {
        const ActionFilePtr actionFile = tile->gridAction()->actionFile();
        handleKeyModifiers(actionFile.get(), tile, event->modifiers());
        tile->setHighlighted(true);
        m_willHandleItems = true;
        copyCandidate =
            tile->gridAction()->type() == QLatin1String("Move Files") && types.contains(PasteboardType::Filenames);
    }

    GridController* controller = GridController::getGridController();
    if (layer && layer->name() == SpecialActionsToggleName) {
        if (controller && controller->specialActionsSectionHidden() && !m_expandSpecialActionsWaitTimer) {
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
    // The view never refuses a drag while it moves; a drop that no tile takes is refused.
    PasteboardData::acceptAsCopy(event);
}

void EventsView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    removeModifierFromLayer(m_lastActiveLayer);
    unhighlightLastActiveLayer();
    m_copyActivated = false;
    m_dragInProgress = false;
    collapseGrid();
}

void EventsView::dropEvent(QDropEvent* event)
{
    cancelSpecialActionsWait();
    removeModifierFromLayer(m_lastActiveLayer);
    unhighlightLastActiveLayer();
    m_dragInProgress = false;

    const std::shared_ptr<ActionLayer> tile = std::dynamic_pointer_cast<ActionLayer>(m_lastActiveLayer);
    const bool handled = std::exchange(m_willHandleItems, false) && tile && tile->gridAction();
    if (handled) {
        const PasteboardData pasteboard = PasteboardData::fromDropEvent(event);
        m_eventsHandler->setKeyModifier(m_currentKeyModifier);
        m_eventsHandler->setCopyActivated(m_copyActivated);
        PasteboardData::acceptAsCopy(event);
        m_eventsHandler->performActionDrag(tile->gridAction(), pasteboard);
        return;
    }
    // A tile of the grid being moved is dropped by the reorder; anything else slides back.
    const GridController* controller = GridController::getGridController();
    if (controller && controller->reorderMode())
        PasteboardData::acceptAsCopy(event);
    else
        event->ignore();
}

void EventsView::unhighlightLastActiveLayer()
{
    if (m_lastActiveLayer)
        m_lastActiveLayer->setHighlighted(false);
}

// --- Special actions and leaving ----------------------------------------------------------------

void EventsView::cancelSpecialActionsWait()
{
    if (const auto& stop = specialActionsHooks().stopAnimatingChevrons)
        stop();
    if (m_expandSpecialActionsWaitTimer)
        Scheduler::shared().cancel(m_expandSpecialActionsWaitTimer);
    m_expandSpecialActionsWaitTimer = 0;
}

void EventsView::expandSpecialActionsWaitComplete()
{
    m_expandSpecialActionsWaitTimer = 0;
    if (const auto& stop = specialActionsHooks().stopAnimatingChevrons)
        stop();
    const GridController* controller = GridController::getGridController();
    if (controller && controller->specialActionsSectionHidden()) {
        Scheduler::shared().callAfter(0, [] {
            if (const auto& toggle = specialActionsHooks().toggleSpecialActionsSection)
                toggle();
        });
        m_expandedSpecialActionsViaDrag = true;
    }
}

void EventsView::collapseGrid()
{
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
    m_currentKeyModifier.clear();
    const Qt::KeyboardModifiers held = programModifiers(modifiers);
    if (actionFile && tile) {
        for (const ModifierRow& row : modifierRows) {
            if (held != ModifierKeys::qtModifier(row.key) || !(actionFile->*row.enabled)())
                continue;
            m_currentKeyModifier = ModifierKeys::name(row.key);
            addModifier(QString::fromUtf16(row.symbol), tile);
            return;
        }
    }
    // The badge always tells what the drop would do: none once the key is let go.
    removeModifierFromLayer(tile);
}

void EventsView::addModifier(const QString& symbol, const std::shared_ptr<ActionLayer>& tile)
{
    if (!tile || !m_gridLayout || !m_gridLayout->gridLayer())
        return;
    if (const LayerPtr badge = keyModifierLayer(tile)) {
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
    badge->setFontSize(bounds.width() / 2.2);
    badge->setString(symbol);
    badge->setAlignmentMode(TextLayerBase::Alignment::Center);
    badge->setForegroundColor(Qt::white);
    if (const GridController* controller = GridController::getGridController())
        badge->setContentsScale(controller->contentsScale());
    const double width = bounds.width() / 1.8;
    const double height = bounds.height() * 0.5;
    QRectF rect(frame.x() + bounds.width() / 2 - width / 2, frame.y() + bounds.height() / 2 - height / 2, width,
                height);
    if (tile->superlayer() && tile->superlayer() != gridLayer.get())
        rect = tile->superlayer()->convertRectToLayer(rect, gridLayer.get());
    {
        LayerTransaction::Scope noAnimation(true);
        badge->setFrame(ScreenCoordinates::integralRect(rect));
    }
    // The badge points back at its tile weakly; the tile holds the badge.
    badge->setValue(ActionLayerKey, QVariant::fromValue(LayerWeakPtr(tile)));
    gridLayer->addSublayer(badge);
    tile->setValue(KeyModifierLayerKey, QVariant::fromValue(LayerPtr(badge)));
}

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
