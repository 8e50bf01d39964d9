/*
 * Shows and hides the drop strip as drags start and end. The drag watch reports a start,
 * showDragWindow() places the window at the status item's edge and makes it take the mouse, and
 * hideDragWindow() undoes this in two steps: transparent and click-through at once, off the screen
 * after a delay. The grid controller calls in through hooks, and both the watch's end of a drag
 * and the mouseUp hook lead to mouseUp(). setupScreenTopDragWindow() must have run before the
 * strip has an image to show.
 */
#include "ScreenTopDragWindowController.h"

#include "BundleImages.h"
#include "GridController.h"
#include "GridControllerHooks.h"
#include "LayerHostWidget.h"
#include "LayerTransaction.h"
#include "NotificationCenter.h"
#include "ScreenCoordinates.h"
#include "ScreenHelpers.h"
#include "ScreenTopDragView.h"
#include "ScreenTopDragWindow.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {
const QString DragAreaImageName = QStringLiteral("drag-area");
// The strip's window before its image is known.
const QSizeF DefaultStripSize(200, 100);
} // namespace

ScreenTopDragWindowController::ScreenTopDragWindowController(std::unique_ptr<DragWatchBackend> backend, QObject* parent)
    : QObject(parent), m_dragWatch(std::make_unique<DragWatch>(std::move(backend))),
      m_window(std::make_unique<ScreenTopDragWindow>())
{
    connect(m_dragWatch.get(), &DragWatch::dragStarted, this, &ScreenTopDragWindowController::dragStarted);
    connect(m_dragWatch.get(), &DragWatch::dragEnded, this, &ScreenTopDragWindowController::dragEnded);
    connect(m_dragWatch.get(), &DragWatch::dragTypesLearned, this, &ScreenTopDragWindowController::dragTypesLearned);
    connect(m_window->dragView(), &ScreenTopDragView::dragRefused, this,
            &ScreenTopDragWindowController::dragTypesLearned);
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("QVMouseChangedScreen"), nullptr,
                                                    [this](const Notification&) { setupScreenTopDragWindow(); });
    fillHooks();
}

ScreenTopDragWindowController::~ScreenTopDragWindowController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // The hooks capture this object, so they have to be emptied before it goes; a later call would
    // reach a dead controller.
    clearHooks();
}

void ScreenTopDragWindowController::fillHooks()
{
    GridControllerHooks& hooks = GridControllerHooks::shared();
    hooks.hideDragWindow = [this] { hideDragWindow(); };
    hooks.isMouseOverDragArea = [this] { return isMouseOverDragArea(); };
    hooks.screenParametersChanged = [this] { setupScreenTopDragWindow(); };
    hooks.mouseUp = [this] { mouseUp(); };
}

void ScreenTopDragWindowController::clearHooks()
{
    GridControllerHooks& hooks = GridControllerHooks::shared();
    hooks.hideDragWindow = nullptr;
    hooks.isMouseOverDragArea = nullptr;
    hooks.screenParametersChanged = nullptr;
    hooks.mouseUp = nullptr;
}

ScreenTopDragView* ScreenTopDragWindowController::dragView() const
{
    return m_window->dragView();
}

void ScreenTopDragWindowController::setupScreenTopDragWindow()
{
    // Only a parking place: showDragWindow() works out the real frame each time, from
    // m_dragAreaSize.
    m_window->setGeometry(ScreenCoordinates::toQt(QRectF(QPointF(0, 0), DefaultStripSize)).toRect());
    m_dragAreaSize = BundleImages::sizeOfImageNamed(DragAreaImageName);
    // Without an image the strip still gets a size, so that drags have an area to enter.
    if (m_dragAreaSize.isEmpty())
        m_dragAreaSize = DefaultStripSize;
    auto layer = std::make_shared<Layer>();
    {
        LayerTransaction::Scope noAnimation(true);
        layer->setContents(BundleImages::imageNamed(DragAreaImageName, m_window->devicePixelRatioF()));
        layer->setOpacity(0);
    }
    m_window->layerView()->setRootLayer(layer);
    m_dragAreaLayer = layer;
    // Also ends a showing in progress, so that the flag, the mouse handling and the new
    // transparent layer agree.
    hideDragWindow();
}

void ScreenTopDragWindowController::addMouseDraggedEventMonitor()
{
    m_dragWatch->install();
}

void ScreenTopDragWindowController::dragStarted(const DragStart& start)
{
    // A source that keeps its types for the window it enters is shown the strip until it tells them
    // there (dragTypesLearned).
    if (start.typesKnown && !ScreenTopDragView::takesDrag(start.types))
        return;
    // With the grid already open the strip has no use, and the drag is not marked as global
    // either, since showDragWindow() does that.
    const GridController* grid = GridController::getGridController();
    if (!grid || !grid->isGridOpen())
        showDragWindow();
    m_dragFromitunes = false;
}

void ScreenTopDragWindowController::dragTypesLearned(const QStringList& types)
{
    // Reached both from the watch and from the strip's own refusal, so it may run twice for one
    // drag; the second run finds the strip hidden already.
    if (ScreenTopDragView::takesDrag(types))
        return;
    // Nothing a tile takes: as for a drag whose types were known from its start.
    if (GridController* grid = GridController::getGridController())
        grid->setGlobalDragInProgress(false);
    if (m_isShowingDragWindow)
        hideDragWindow();
}

void ScreenTopDragWindowController::dragEnded()
{
    if (GridController* grid = GridController::getGridController())
        grid->setGlobalDragInProgress(false);
    mouseUp();
}

// On a 1920 by 1080 screen at the origin, with an inset of 24, a 200 by 100 strip and an item at x
// 1880 that is 24 wide, the centred left edge is 1892 - 100 = 1792. That would end at 1992, so it
// moves back by 72 to 1720; y is 1080 - 100 - 24 = 956. The left edge is checked last and so wins
// on a screen narrower than the strip.
QRectF ScreenTopDragWindowController::dragWindowFrame(const QRectF& screenFrame, double inset, const QRectF& itemFrame,
                                                      const QSizeF& size, bool atBottomEdge)
{
    const float w = float(size.width());
    const float right = float(screenFrame.x() + screenFrame.width());
    float g = float(std::trunc(itemFrame.x() + itemFrame.width() / 2)) - w / 2;
    if (g + w > right)
        g -= g + w - right;
    // An item whose place is unknown may stand at the left edge; the strip stays on the screen.
    if (g < float(screenFrame.x()))
        g = float(screenFrame.x());
    const double y =
        atBottomEdge ? screenFrame.y() + inset : screenFrame.y() + screenFrame.height() - size.height() - inset;
    return QRectF(std::ceil(g), y, size.width(), size.height());
}

void ScreenTopDragWindowController::showDragWindow()
{
    GridController* grid = GridController::getGridController();
    if (grid && grid->isGridOpen())
        return;
    QScreen* screen = ScreenHelpers::screenMouseIsOn();
    // With no screen at all, the frame is the zero rectangle and the inset stays 0.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRectF screenFrame = ScreenCoordinates::screenFrame(screen);
    const QRectF itemFrame = grid ? grid->statusItemFrameOnScreen(nullptr) : QRectF();
    // The strip belongs to the edge of the status item: a grid opened from it then stands where the
    // drag goes on.
    const bool atBottomEdge = grid && grid->statusItemAtBottomEdge(screenFrame);
    // The panel along that edge, as the desktop reports it.
    double inset = 0;
    if (screen) {
        const QRect whole = screen->geometry();
        const QRect available = screen->availableGeometry();
        // Both bottoms are the last row inside their rectangle, so the difference is exact: 1079 -
        // 1039 gives a panel of 40. The lower bound of 0 keeps the strip from leaving the screen.
        inset = std::max(0, atBottomEdge ? whole.bottom() - available.bottom() : available.top() - whole.top());
    }

    // Has to come before the setting is read, as the early return below would otherwise keep the
    // drag from the grid.
    if (grid)
        grid->setGlobalDragInProgress(true);
    if (!UserDefaults::standard().boolForKey(QStringLiteral("ScreenTopDragEnabled")))
        return;

    const QRectF frame = dragWindowFrame(screenFrame, inset, itemFrame, m_dragAreaSize, atBottomEdge);
    m_window->setGeometry(ScreenCoordinates::toQt(frame).toRect());
    m_window->setIgnoresMouseEvents(false);
    m_window->show();
    m_window->raise();
    // There is no layer until setupScreenTopDragWindow() has run; the window then still works as a
    // drop area.
    if (m_dragAreaLayer) {
        LayerTransaction::Scope noAnimation(true);
        m_dragAreaLayer->setOpacity(1);
    }
    m_isShowingDragWindow = true;
    // Moving to another screen's top hides the strip; the pointer's screen matters only now.
    if (const auto& needed = GridControllerHooks::shared().pointerScreenNeeded)
        needed(true);
}

void ScreenTopDragWindowController::hideDragWindow()
{
    // Cleared first, because orderOutWindow() decides by this flag whether the strip was shown
    // again during the delay.
    m_isShowingDragWindow = false;
    if (const auto& needed = GridControllerHooks::shared().pointerScreenNeeded)
        needed(false);
    if (m_dragAreaLayer) {
        LayerTransaction::Scope noAnimation(true);
        m_dragAreaLayer->setOpacity(0);
    }
    m_dragFromitunes = false;
    m_window->setIgnoresMouseEvents(true);
    Scheduler::shared().callAfter(
        OrderOutDelay, [this] { orderOutWindow(); }, this);
}

void ScreenTopDragWindowController::orderOutWindow()
{
    if (!m_isShowingDragWindow)
        m_window->hide();
}

void ScreenTopDragWindowController::mouseUp()
{
    // The drag has ended: the grid no longer holds its items, and the open grid no longer dims its
    // tiles for it.
    if (GridController* grid = GridController::getGridController()) {
        grid->dragEnded();
        if (grid->isGridOpen())
            grid->disableOrEnableActionLayersAsNeeded();
    }
    // Runs for drags that never showed the strip too; hiding a hidden strip only repeats the same
    // state.
    hideDragWindow();
    dragView()->dragsEnded();
    m_dragWatch->stopPolling();
    m_checkStacksPasteboardWindowController.hideCheckWindow();
    m_checkStacksPasteboardWindowController.cancelHideWindowTimer();
}

bool ScreenTopDragWindowController::isMouseOverDragArea() const
{
    return dragView()->isMouseOverDragArea();
}
