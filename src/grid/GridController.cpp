/*
 * Builds the grid's layer tree, sizes and places its window by the status item, and opens, closes
 * and rebuilds it. A rebuild in prepareGrid replaces background, main layer, layout and animation,
 * while the windows and the state flags live on. Sizing runs through setGridSize, which fits the
 * icons, picks the origin and ends in finishGridResize, at once or after the window's animation.
 * Other parts reach the controller through shared hooks that capture it raw, so they are filled
 * last in the constructor and cleared in the destructor. Layers and screen geometry here have y
 * up; Qt's widgets have y down.
 */
#include "GridController.h"

#include "ActionFile.h"
#include "AddActionMenu.h"

#include "ActionFileParser.h"
#include "ActionLayer.h"
#include "CALayerButton.h"
#include "ActionLibraryHooks.h"
#include "EventsHandlerHooks.h"
#include "GridAction.h"
#include "GridAnimation.h"
#include "GridBackground.h"
#include "GridCellHooks.h"
#include "GridContentsScale.h"
#include "GridControllerHooks.h"
#include "GridDatabase.h"
#include "GridEventsWindow.h"
#include "GridHooks.h"
#include "GridLayer.h"
#include "GridLayout.h"
#include "GridStatusMessageController.h"
#include "GridWindow.h"
#include "HeapRelease.h"
#include "Icons.h"
#include "LayerHostWidget.h"
#include "LayerTransaction.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "ScreenCoordinates.h"
#include "ScreenHelpers.h"
#include "SpecialGridActions.h"
#include "StatusItemFrameSource.h"
#include "TaskEngineHooks.h"
#include "TaskProgressAreaLayer.h"
#include "TaskStatusController.h"
#include "UserDefaults.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMap>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Set by the constructor; the destructor resets it only if it still points to the controller being
// destroyed, so a newer controller stays reachable.
GridController* g_instance = nullptr;

// A stand-in status item is as large as the real one.
constexpr double ItemWidth = 26;
constexpr double ItemHeight = 22;
// Used when no icon size is stored, or one of zero or less, and as the tiles' answer while there
// is no layout.
constexpr qint64 FallbackIconSize = 64;

QRectF primaryScreenFrame()
{
    return ScreenCoordinates::screenFrame(QGuiApplication::primaryScreen());
}

// A screen's work area (y up): without the panels and docks the desktop keeps clear.
QRectF workArea(const QScreen* screen)
{
    // No screen gives a null rectangle, which gridScreenArea tests in order to fall back to the
    // primary screen.
    return screen ? ScreenCoordinates::fromQt(QRectF(screen->availableGeometry())) : QRectF();
}

// The grid's window reaches this far into the status item: its arrow's tip.
constexpr double ItemOverlap = 12;
// Lower bound for the height roomForGrid returns, itself cut to the area's height on a very low
// screen.
constexpr double SmallestRoom = 150;
// The scrolled tiles end this far above the window's lower edge (or its arrow's room), inside the
// panel's border.
constexpr double ViewportBottomInset = 12;
// The toolbar's buttons reach this far below the grid layer's top edge; scrolled tiles end there.
constexpr double ToolbarOverhang = 16;

// Standing on the item, the arrow's room is at the bottom: the content moves up into the room at the
// top it leaves free.
double contentLift(bool aboveItem)
{
    return aboveItem ? GridBackground::ArrowRoom : 0;
}

// Where the main layer ends up once the window has its size.
QRectF finalMainLayerFrame(double width, double height, double contentHeight, bool aboveItem)
{
    // With y up, this puts the content's top edge at the window's top edge. Content of 900 in a
    // window of 600 gets y = -300, so its lower 300 points lie below the window until scrolled;
    // with the arrow at the bottom it is -280.
    return QRectF(0, contentLift(aboveItem) + height - contentHeight, width, contentHeight);
}

// Keeps the grid view the size of the background view it lies in.
class FillParentFilter : public QObject {
public:
    FillParentFilter(QWidget* child, QObject* parent) : QObject(parent), m_child(child) {}
    // Qt sends the resize event after the widget has its new geometry, so rect() is already the
    // new size. Returning false lets the background view handle the event as well.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && m_child)
            m_child->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QPointer<QWidget> m_child;
};
} // namespace

// The hooks come last because they can call into the controller as soon as they are set, and by
// then both windows exist. The layout doesn't: it is made by the first prepareGrid, so methods
// that can run earlier test m_gridLayout.
GridController::GridController()
{
    g_instance = this;

    m_gridWindow = std::make_unique<GridWindow>();
    m_gridBackgroundView = new LayerHostWidget;
    m_gridBackgroundView->setAttribute(Qt::WA_TranslucentBackground);
    m_gridWindow->setContentView(m_gridBackgroundView);
    m_gridView = new QWidget(m_gridBackgroundView);
    // The view covers the whole background, so without this attribute it would take the mouse
    // events meant for what lies beneath.
    m_gridView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_gridView->setGeometry(m_gridBackgroundView->rect());
    m_gridBackgroundView->installEventFilter(new FillParentFilter(m_gridView, this));
    m_gridEventsWindow = std::make_unique<GridEventsWindow>();

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, QStringLiteral("QVEnterGridEditMode"), nullptr,
                       [this](const Notification&) { enterGridEditMode(); });
    center.addObserver(this, QStringLiteral("QVExitGridEditMode"), nullptr,
                       [this](const Notification&) { exitGridEditMode(); });
    // Used for the screens present now and copied into the screenAdded handler, so that a display
    // plugged in later is watched too. Passing the controller as context ends the connections with
    // it.
    auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &GridController::didChangeScreenParameters);
    };
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        didChangeScreenParameters();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &GridController::didChangeScreenParameters);
    fillHooks();
}

// The notification observers capture this and are removed first, so none can run during the
// teardown.
GridController::~GridController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // If a newer controller has taken over, the hooks are its own by now, and clearing them would
    // cut it off.
    if (g_instance == this) {
        clearHooks();
        g_instance = nullptr;
    }
    // The tiles go before the windows that show them.
    m_gridLayout.reset();
    if (m_gridBackgroundView)
        m_gridBackgroundView->setRootLayer(nullptr);
}

GridController* GridController::getGridController()
{
    return g_instance;
}

// Each lambda holds a raw this, so any hook added here needs its counterpart in clearHooks. They
// can be called before the first build, hence the tests for the layout.
void GridController::fillHooks()
{
    ActionLibraryHooks::shared().prepareGrid = [this] { prepareGrid(); };
    GridHooks::shared().saveGridActionPositions = [this] { saveGridActionPositions(); };
    GridHooks::shared().redisplayActionLayers = [this] {
        if (m_gridLayout)
            m_gridLayout->redisplayActionLayers();
    };
    TaskEngineHooks::shared().setProgressAreaHeight = [this](double height) {
        setProgressAreaHeight(qint64(std::lround(height)));
    };
    EventsHandlerHooks::shared().closeGrid = [this] { closeGrid(); };
    // The flag is set just around the call, which is when the closing animation starts; later
    // closes can be slow again.
    TaskEngineHooks::shared().closeGridWithoutSlowAnimation = [this] {
        setDisableSlowAnimation(true);
        closeGrid();
        setDisableSlowAnimation(false);
    };
    GridContentsScale::setProvider([this] { return contentsScale(); });

    GridCellHooks& cells = GridCellHooks::shared();
    cells.iconSize = [this] { return m_gridLayout ? m_gridLayout->iconSize() : FallbackIconSize; };
    cells.reorderMode = [this] { return m_reorderMode; };
    cells.isAnimatingSpecialActionsToggle = [this] { return m_isAnimatingSpecialActionsToggle; };
    cells.inGridEditMode = [this] { return m_inGridEditMode; };
    cells.resizingFromSlider = [this] { return m_resizingFromSlider; };
    cells.isActionDeletionInProgress = [this] { return m_isActionDeletionInProgress; };
    cells.setActionDeletionInProgress = [this](bool inProgress) { m_isActionDeletionInProgress = inProgress; };
    cells.setActionMenusDisabled = [this](bool disabled) { m_actionMenusDisabled = disabled; };
    cells.mainLayerRectToScreen = [this](const QRectF& rect) { return mainLayerRectToScreen(rect); };
}

// Goes from the main layer to the background view, flips y, then maps to the screen. In a view 400
// high, a rectangle at y = 300 with height 50 has its top edge 400 - 300 - 50 = 50 points down.
// Keep it the exact inverse of screenRectToMainLayer.
std::optional<QRectF> GridController::mainLayerRectToScreen(const QRectF& rectInMainLayer) const
{
    if (!m_mainLayer || !m_gridBackground || !m_gridBackgroundView)
        return std::nullopt;
    // The background is the root of its view: its superlayer space is the view with y up.
    const QRectF inBackground = m_mainLayer->convertRectToLayer(rectInMainLayer, nullptr);
    const double viewHeight = m_gridBackgroundView->height();
    const QRectF inView(inBackground.x(), viewHeight - inBackground.y() - inBackground.height(), inBackground.width(),
                        inBackground.height());
    const QPointF topLeft = m_gridBackgroundView->mapToGlobal(inView.topLeft());
    return QRectF(topLeft, inView.size());
}

// The same steps backwards: in a view 400 high, a top edge 50 points down and a height of 50 give
// y = 300 again. It returns nothing before the first build.
std::optional<QRectF> GridController::screenRectToMainLayer(const QRectF& screenRect) const
{
    if (!m_mainLayer || !m_gridBackground || !m_gridBackgroundView)
        return std::nullopt;
    const QPointF topLeft = m_gridBackgroundView->mapFromGlobal(screenRect.topLeft());
    const double viewHeight = m_gridBackgroundView->height();
    const QRectF inBackground(topLeft.x(), viewHeight - topLeft.y() - screenRect.height(), screenRect.width(),
                              screenRect.height());
    return m_mainLayer->convertRectFromLayer(inBackground, nullptr);
}

// Empties each hook that fillHooks sets. One left out would keep a pointer to the destroyed
// controller and be called through it.
void GridController::clearHooks()
{
    ActionLibraryHooks::shared().prepareGrid = nullptr;
    GridHooks::shared().saveGridActionPositions = nullptr;
    GridHooks::shared().redisplayActionLayers = nullptr;
    TaskEngineHooks::shared().setProgressAreaHeight = nullptr;
    TaskEngineHooks::shared().closeGridWithoutSlowAnimation = nullptr;
    EventsHandlerHooks::shared().closeGrid = nullptr;
    GridContentsScale::setProvider(nullptr);
    GridCellHooks& cells = GridCellHooks::shared();
    cells.iconSize = nullptr;
    cells.reorderMode = nullptr;
    cells.isAnimatingSpecialActionsToggle = nullptr;
    cells.inGridEditMode = nullptr;
    cells.resizingFromSlider = nullptr;
    cells.isActionDeletionInProgress = nullptr;
    cells.setActionDeletionInProgress = nullptr;
    cells.setActionMenusDisabled = nullptr;
    cells.mainLayerRectToScreen = nullptr;
}

QWidget* GridController::eventsView() const
{
    return m_gridEventsWindow->contentView();
}

void GridController::setAddActionMenuController(std::shared_ptr<AddActionMenu> controller)
{
    m_addActionMenuController = std::move(controller);
}

void GridController::setEventsView(QWidget* view)
{
    m_gridEventsWindow->setContentView(view);
}

// Before the grid window exists the scale is 1.
double GridController::contentsScale() const
{
    return m_gridWindow ? m_gridWindow->devicePixelRatioF() : 1.0;
}

// Replaces the whole grid, open or closed. The order matters: the background gets its size before
// the main layer copies it, setupGrid runs before anything asks for sizes or tiles, and the modes
// that carry over come last because they act on the new tiles.
void GridController::prepareGrid()
{
    // While this is false, setProgressAreaHeight records a new height but doesn't resize the
    // window around a half-built grid.
    m_gridInitialized = false;
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVCloseActionConfigWindows"), this);
    const GridControllerHooks& hooks = GridControllerHooks::shared();

    // A new background and main layer; the old tree goes with the old layout. The old background's
    // picture stays: a slider step right after a rebuild stretches it instead of drawing a
    // window-sized one first.
    const std::shared_ptr<GridBackground> earlier = m_gridBackground;
    m_gridBackground = std::make_shared<GridBackground>();
    if (earlier)
        m_gridBackground->keepPictureOf(*earlier);
    m_gridBackgroundView->setRootLayer(m_gridBackground);
    // The main layer takes its first frame from the background's bounds below, so the background
    // must have the window's size by now.
    fitBackgroundToWindow();
    m_mainLayer = std::make_shared<Layer>();
    {
        LayerTransaction::Scope noAnimation(true);
        m_mainLayer->setFrame(QRectF(QPointF(0, 0), m_gridBackground->bounds().size()));
        m_mainLayer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
        m_gridBackground->addSublayer(m_mainLayer);
    }
    // The assignment destroys the old layout, so the events view is handed the new pointer before
    // anything else happens.
    m_gridLayout = std::make_unique<GridLayout>();
    if (hooks.setEventsViewGridLayout)
        hooks.setEventsViewGridLayout(m_gridLayout.get());
    m_gridLayout->setMainLayer(m_mainLayer);

    m_specialActionsSectionHidden = UserDefaults::standard().boolForKey(QStringLiteral("SpecialActionsHidden"));
    // A grid built while hidden holds no icons: they are decoded (which writes the small copies of
    // new icons) and dropped once the last has arrived; the tiles read them again when drawn.
    connect(m_gridLayout.get(), &GridLayout::tileIconsArrived, this, &GridController::releaseIconsOfHiddenGrid);
    m_gridLayout->setupGrid();
    // openGrid started the redisplay on the layout that was just replaced; a rebuild while open
    // has to start it again on the new one.
    if (m_isGridOpen)
        m_gridLayout->startPeriodicRedisplay();
    recordLastLoadedActionIds();

    // Asked for after setupGrid, since the answer depends on the width this layout gives its
    // icons.
    const qint64 minimum = minimumIconSize();
    if (hooks.setMinimumGridIconSize)
        hooks.setMinimumGridIconSize(int(minimum));
    // Raises a stored size that has become too small: with a minimum of 40, a stored 32 becomes
    // 40. A larger one is left alone. Without the hook the value is written straight to the
    // defaults.
    if (UserDefaults::standard().integerForKey(QStringLiteral("GridIconSize")) < minimum) {
        if (hooks.setGridIconSizeWithoutSideEffects)
            hooks.setGridIconSizeWithoutSideEffects(int(minimum));
        else
            UserDefaults::standard().setObject(minimum, QStringLiteral("GridIconSize"));
    }

    // Second half of reloadGridWithFade: the new grid layer starts transparent too and appears
    // after another delay. The lambda looks the layout up again when it runs, because a further
    // rebuild may have replaced it by then.
    if (m_reloadingWithFade) {
        m_gridLayout->gridLayer()->setOpacity(0);
        Scheduler::shared().callAfter(
            ReloadFadeDelay,
            [this] {
                if (m_gridLayout && m_gridLayout->gridLayer())
                    m_gridLayout->gridLayer()->setOpacity(1);
                m_reloadingWithFade = false;
            },
            this);
    }

    // The grid starts hidden at its closed size, ready to grow.
    m_gridAnimation = std::make_unique<GridAnimation>();
    // The animation's main layer is the background, not m_mainLayer, so that panel, arrow and
    // tiles scale and fade as one.
    m_gridAnimation->setMainLayer(m_gridBackground);
    Scheduler::shared().callAfter(
        0, [animation = m_gridAnimation.get()] { animation->setup(); }, m_gridAnimation.get());

    // The buttons and the message label sit on the grid layer, which is new, so they are added
    // again at each rebuild.
    const LayerPtr gridLayer = m_gridLayout->gridLayer();
    if (hooks.addSettingsMenuButton)
        hooks.addSettingsMenuButton(gridLayer, m_gridView);
    if (hooks.addActionMenuButton)
        hooks.addActionMenuButton(gridLayer, m_gridView);
    m_gridLayout->addToggleSpecialActionsButton();
    if (hooks.addRecentlySharedMenuButton)
        hooks.addRecentlySharedMenuButton(gridLayer, m_gridView);
    GridStatusMessageController::sharedGridStatusMessageController().addGridStatusMessageLabel(gridLayer);
    disableOrEnableActionLayersAsNeeded();

    // The height outlives the layout; the new one has to be told before the window's size is
    // worked out from it.
    applyProgressAreaHeight();
    updateGridFrameWithAnimation(true);
    m_gridBackground->setNeedsDisplay();
    m_actionMenusDisabled = false;

    // Edit mode and badges carry over to the new tiles.
    if (m_inGridEditMode) {
        // enterGridEditMode returns at once while the flag is set, so it is cleared first. It also
        // refuses when the grid is closed, so a closed grid comes out of a rebuild without edit
        // mode.
        m_inGridEditMode = false;
        enterGridEditMode();
    }
    if (m_isShowingServiceKeyLabels) {
        // Cleared for the same reason: showServicesKeyLabels does nothing while it believes the
        // badges are there, and the new tiles have none from the old grid.
        m_isShowingServiceKeyLabels = false;
        showServicesKeyLabels();
    }
    m_gridInitialized = true;
    m_isActionDeletionInProgress = false;
    // Icons that have arrived by now are dropped here, without waiting for the signal connected
    // above.
    if (Icons::sharedIcons().displayCopiesArrived())
        releaseIconsOfHiddenGrid();
}

// Hides the present tiles, waits one delay, then rebuilds. prepareGrid sees m_reloadingWithFade
// and keeps the new tiles hidden for a second delay, so the whole change takes about twice
// ReloadFadeDelay.
void GridController::reloadGridWithFade()
{
    // Before the first build there is nothing to fade.
    if (!m_gridLayout)
        return;
    m_reloadingWithFade = true;
    if (m_gridLayout->gridLayer())
        m_gridLayout->gridLayer()->setOpacity(0);
    Scheduler::shared().callAfter(
        ReloadFadeDelay, [this] { prepareGrid(); }, this);
}

void GridController::setResizingFromSlider(bool value)
{
    // During the drag the background merely stretches its last picture. The step from true to
    // false asks for one full drawing, and it has to be detected before the new value is stored.
    if (m_resizingFromSlider && !value && m_gridBackground)
        m_gridBackground->setNeedsDisplay();
    m_resizingFromSlider = value;
}

// Draws the background ahead of a slider drag, or drops that drawing when it is no longer needed.
// Once the grid is open or its window visible, the picture belongs to the display and is left
// alone.
void GridController::setBackgroundReadyForSlider(bool ready)
{
    if (!m_gridBackground || m_isGridOpen || (m_gridWindow && m_gridWindow->isVisible()))
        return;
    // A picture that is already there serves as well. The flag then stays false, so a later call
    // with false doesn't release a picture this method didn't make.
    if (ready && m_gridBackground->contents().isNull()) {
        // Drawn at the closed grid's frame: the slider's first step stretches it to its size.
        m_gridBackground->setNeedsDisplay();
        m_gridBackground->displayIfNeeded();
        // Stays false if the drawing produced no picture, and then there is nothing to release
        // later.
        m_backgroundDrawnForSlider = !m_gridBackground->contents().isNull();
    } else if (!ready && m_backgroundDrawnForSlider) {
        m_gridBackground->releaseDisplayedContents();
        m_backgroundDrawnForSlider = false;
    }
}

// Sizes, redraws and marks the tiles first, then starts the animation and shows the windows. The
// resize is not animated, so finishGridResize has set the anchor point before the animation begins
// to grow the grid about it.
void GridController::openGrid()
{
    if (!m_gridLayout)
        return;
    // From here the picture belongs to the open grid, and setBackgroundReadyForSlider no longer
    // counts it as its own.
    m_backgroundDrawnForSlider = false;
    // Stands in for the status item's place when the item can't be measured, so it must be known
    // before the frame is worked out.
    m_pointerAtOpen = ScreenCoordinates::pointFromQt(QPointF(QCursor::pos()));
    updateGridFrameWithAnimation(false);
    m_gridBackground->setNeedsDisplay();

    const GridControllerHooks& hooks = GridControllerHooks::shared();
    // Lets showServicesKeyLabels run again even if the badges were marked as shown when the grid
    // last closed.
    m_isShowingServiceKeyLabels = false;
    if (UserDefaults::standard().boolForKey(QStringLiteral("ServiceKeyOverlays")) ||
        (hooks.activatedViaServices && hooks.activatedViaServices()))
        showServicesKeyLabels();
    disableOrEnableActionLayersAsNeeded();

    m_gridAnimation->openGrid();
    m_isGridOpen = true;
    m_gridLayout->startPeriodicRedisplay();

    m_gridWindow->show();
    m_gridWindow->raise();
    // The events window goes on top of the grid window, since it takes the mouse and the keys.
    // During a slider drag it is neither shown nor raised here.
    if (!m_resizingFromSlider) {
        m_gridEventsWindow->show();
        m_gridEventsWindow->raise();
    }
    m_gridEventsWindow->setIgnoresMouseEvents(false);
    // Read after show(). While the grid is open, gridScreenArea keeps to this screen even if the
    // pointer moves to another.
    m_gridOpenedOnScreen = m_gridWindow->screen();
    m_gridEventsWindow->activateWindow();
    // Typed keys go to the view over the grid.
    if (QWidget* view = eventsView())
        view->setFocus(Qt::ActiveWindowFocusReason);
    if (hooks.updateTrackingAreas)
        hooks.updateTrackingAreas();
    if (hooks.hideDragWindow)
        hooks.hideDragWindow();
}

// The signal goes out first, while m_isGridOpen is still true, so its receivers see an open grid.
// The window stays visible after this returns, until the shrinking ends; that is why some methods
// test the window as well as the flag.
void GridController::closeGrid()
{
    // The first launch asks for this before any grid exists.
    if (!m_gridLayout)
        return;
    Q_EMIT gridWillClose();
    const GridControllerHooks& hooks = GridControllerHooks::shared();
    // The windows go when the grid has shrunk.
    m_gridAnimation->closeGrid();
    exitGridEditMode();
    m_isGridOpen = false;
    m_gridLayout->stopPeriodicRedisplay();
    m_gridOpenedFromScreenTopDrag = false;
    m_gridOpenedOnScreen = nullptr;
    if (hooks.activationCompleted)
        hooks.activationCompleted();
}

// Frees the pictures, window buffers and icon copies that a hidden grid can make again when it
// next opens.
void GridController::releaseClosedGrid()
{
    // The grid may have been opened again before this runs, and an open grid needs its pictures.
    if (m_isGridOpen)
        return;
    // While the icon-size slider can move, the background keeps its picture for the slider's first
    // step to stretch; the tiles' pictures go in any case.
    if (m_gridBackground && Icons::sharedIcons().resizeCeiling().isValid())
        for (const LayerPtr& layer : m_gridBackground->sublayers())
            layer->releaseDisplayedContents();
    else if (m_gridBackground)
        m_gridBackground->releaseDisplayedContents();
    if (m_gridWindow)
        m_gridWindow->releaseWindowBuffers();
    if (m_gridEventsWindow)
        m_gridEventsWindow->releaseWindowBuffers();
    // Icons that arrived while the grid showed went to every tile, also to those never drawn.
    if (m_gridLayout)
        m_gridLayout->releaseTileIcons();
    // The tiles have let go of their icons by now, then the shared copies go, and the heap is
    // asked to shrink last, when there is something to give back.
    Icons::sharedIcons().releaseDisplayCopies();
    HeapRelease::releaseSoon();
}

void GridController::releaseIconsOfHiddenGrid()
{
    // Not while the grid shows or closes.
    if (m_isGridOpen || (m_gridWindow && m_gridWindow->isVisible()))
        return;
    // releaseClosedGrid tests the open flag alone; the visibility test above covers the time of
    // the closing animation, when that flag is already false.
    releaseClosedGrid();
}

void GridController::toggleGrid()
{
    if (m_isGridOpen)
        closeGrid();
    else
        openGrid();
}

// Clears both things dragPending looks at, the drag in progress and the remembered sender.
void GridController::dragEnded()
{
    m_lastDragSender = PasteboardData();
    m_globalDragInProgress = false;
}

bool GridController::dragPending() const
{
    // A grid opened by a drag to the top of the screen still counts as having a drag pending while
    // the sender's data is remembered, even with no global drag running.
    return m_globalDragInProgress || (m_gridOpenedFromScreenTopDrag && !m_lastDragSender.isEmpty());
}

void GridController::statusItemDragEntered()
{
    if (!m_isGridOpen)
        openGrid();
    m_isMouseOverStatusItem = true;
}

// Closing is put off so that the drag can move from the item to the grid. The flag drops at once;
// if the drag comes back before the delay ends, statusItemDragEntered sets it again and
// hideGridAfterDragExited leaves the grid open.
void GridController::statusItemDragExited()
{
    Scheduler::shared().callAfter(
        HideAfterDragExitedDelay, [this] { hideGridAfterDragExited(); }, this);
    m_isMouseOverStatusItem = false;
}

// Runs after the delay and judges by where the drag is now. The grid stays open if the drag is
// back over the item, in the events view or over the drag area; an unset hook counts as no.
void GridController::hideGridAfterDragExited()
{
    const GridControllerHooks& hooks = GridControllerHooks::shared();
    if (m_isMouseOverStatusItem)
        return;
    if (hooks.eventsViewDragInProgress && hooks.eventsViewDragInProgress())
        return;
    if (hooks.isMouseOverDragArea && hooks.isMouseOverDragArea())
        return;
    if (m_isGridOpen)
        closeGrid();
}

void GridController::setProgressAreaHeight(qint64 height)
{
    // Kept even when there is no layout yet, so that prepareGrid can apply it to the one it
    // builds.
    m_progressAreaHeight = height;
    applyProgressAreaHeight();
    // Rows that come or go while the grid shows get their room at once.
    if (m_isGridOpen && m_gridInitialized)
        updateGridFrameWithAnimation(true);
}

void GridController::applyProgressAreaHeight()
{
    if (m_gridLayout)
        m_gridLayout->setTaskProgressAreaHeight(m_progressAreaHeight);
}

// Reads the size the user chose. setGridSize may show smaller icons to fit the screen but doesn't
// change the stored value, so the chosen size returns when there is room.
void GridController::updateGridFrameWithAnimation(bool animate)
{
    qint64 size = UserDefaults::standard().integerForKey(QStringLiteral("GridIconSize"));
    if (size <= 0)
        size = FallbackIconSize;
    setGridSize(int(size), animate);
}

// Fits the icons to the screen, then sizes the window to the content or to the room, whichever is
// lower. Content of 900 in a room of 700.5 gives a window of 700 with 200 points to scroll. Both
// branches end in finishGridResize, which undoes the temporary settings made here.
void GridController::setGridSize(int size, bool withAnimation)
{
    if (!m_gridLayout)
        return;
    const GridScreenArea screenArea = gridScreenArea();
    const QSizeF room = roomForGrid(screenArea.item.frame, screenArea.item.known, screenArea.area);
    // Comes before the width and height are read, because both follow from the icon size.
    m_gridLayout->setIconSize(fittedIconSize(size, room));
    const double width = double(m_gridLayout->gridWidth());
    const double contentHeight = double(m_gridLayout->gridHeight());
    // The window ends where the room does; the tiles scroll within it.
    const double height = std::min(contentHeight, std::floor(room.height()));
    const std::shared_ptr<TaskProgressAreaLayer> area = m_gridLayout->taskProgressAreaLayer();
    // Keeps the progress rows from animating by themselves during an immediate resize;
    // finishGridResize turns their animations on again.
    if (!withAnimation) {
        if (area)
            area->setAnimationsDisabled(true);
        TaskStatusController::sharedTaskStatusController().setTaskLayerActionsEnabled(false);
    }
    m_gridLayout->setTaskProgressAreaHeight(m_progressAreaHeight);
    m_gridLayout->updateDividerMarginsExtraHeight();

    // Besides the origin this decides m_gridAboveStatusItem, which the viewport and the final
    // layer frame below rely on, so it can't be moved further down.
    const QPointF origin = calculateGridOrigin(width, height);
    const QRectF newFrame = ScreenCoordinates::integralRect(QRectF(origin, QSizeF(width, height)));

    // While the window resizes, the grid's top edge stays where it was.
    {
        LayerTransaction::Scope noAnimation(true);
        m_mainLayer->setNeedsDisplayOnBoundsChange(true);
        // With the lower margin flexible, the layer keeps its distance to the window's top edge as
        // the background grows or shrinks.
        m_mainLayer->setAutoresizingMask(Layer::MinYMargin);
        if (!m_isAnimatingSpecialActionsToggle) {
            const QRectF current = m_mainLayer->frame();
            // Keeps y + height the same while the height changes: a layer at y = 0 with height 400
            // that needs 500 moves to y = -100, and its top stays at 400. During the
            // special-actions toggle the frame is left for finishGridResize to set.
            m_mainLayer->setFrame(QRectF(0, current.y() + current.height() - contentHeight, width, contentHeight));
        }
    }
    // A rebuilt grid shows the scroll from its first frame on, not once the window has its size.
    if (withAnimation && !m_isAnimatingSpecialActionsToggle)
        updateTileViewport(width, height, contentHeight);
    if (withAnimation) {
        // The completion can come after the controller is gone; the QPointer is null then and the
        // call is dropped.
        QPointer<GridController> self(this);
        m_gridWindow->setAnimatedWindowFrame(newFrame, [self, width, height, contentHeight] {
            if (self)
                self->finishGridResize(width, height, contentHeight);
        });
    } else {
        m_gridWindow->setIsFinishedAnimatingWindowResize();
        m_gridWindow->setWindowFrame(newFrame);
        m_mainLayer->setNeedsDisplay();
        finishGridResize(width, height, contentHeight);
    }
}

// Tries sizes downwards one point at a time and takes the first that fits both ways. With 64 asked
// and a minimum of 40 it tests 64 down to 41, then returns 40 untested, and the tiles scroll if
// that is still too high. A request already below the minimum, such as 32, comes back unchanged.
int GridController::fittedIconSize(int size, const QSizeF& room) const
{
    if (!m_gridLayout)
        return size;
    const int smallest = int(std::min<qint64>(size, minimumIconSize()));
    for (int candidate = size; candidate > smallest; --candidate) {
        if (double(m_gridLayout->gridWidthForIconSize(candidate)) <= room.width() &&
            double(m_gridLayout->gridHeightForIconSize(candidate)) <= room.height())
            return candidate;
    }
    return smallest;
}

// The larger of the fixed limit and the size at which this layout reaches the minimum grid width.
// Without a layout just the fixed limit counts.
qint64 GridController::minimumIconSize() const
{
    const qint64 forWidth = m_gridLayout ? m_gridLayout->iconSizeForGridWidth(MinimumGridWidth) : 0;
    return std::max(SmallestIconSize, forWidth);
}

double GridController::tileScrollOffset() const
{
    return m_tileScrollOffset;
}

// Tells the caller whether the tiles moved. At either end they don't, and because offsets are
// rounded, neither does a step under half a point: 10 + 0.4 rounds back to 10.
bool GridController::scrollTilesBy(double points)
{
    const double before = m_tileScrollOffset;
    setTileScrollOffset(m_tileScrollOffset + points);
    return m_tileScrollOffset != before;
}

void GridController::setTileScrollOffset(double offset)
{
    // Whole points keep the tiles' pictures sharp.
    m_tileScrollOffset = std::round(std::clamp(offset, 0.0, m_maximumTileScroll));
    // The offset is kept here as well as in the layer, so a rebuilt grid layer can be given the
    // old position.
    if (m_gridLayout && m_gridLayout->gridLayer())
        m_gridLayout->gridLayer()->setScrollOffset(m_tileScrollOffset);
}

// Empty both when there is no grid layer and when all the content fits and nothing scrolls.
std::optional<QRectF> GridController::tileViewport() const
{
    if (!m_gridLayout || !m_gridLayout->gridLayer())
        return std::nullopt;
    return m_gridLayout->gridLayer()->scrollViewport();
}

// Works out how far the tiles can scroll and which part of the grid layer may show them. The
// visible strip is laid out in window coordinates and then moved into the grid layer's bounds,
// because that is what setScrollViewport takes.
void GridController::updateTileViewport(double width, double height, double contentHeight)
{
    const std::shared_ptr<GridLayer> gridLayer = m_gridLayout ? m_gridLayout->gridLayer() : nullptr;
    if (!gridLayer || !m_gridBackground)
        return;
    m_maximumTileScroll = std::max(0.0, contentHeight - height);
    if (m_maximumTileScroll > 0) {
        // The grid layer's frame is read below and has to match the main layer's new size first.
        m_mainLayer->layoutIfNeeded();
        // From under the toolbar row's buttons down to the panel's lower border, against the main
        // layer's place at the end of a resize under way.
        const QRectF shown(0, contentLift(m_gridAboveStatusItem) + ViewportBottomInset, width,
                           height - GridLayer::TopInset - ToolbarOverhang - ViewportBottomInset);
        const QRectF main = finalMainLayerFrame(width, height, contentHeight, m_gridAboveStatusItem);
        const QRectF grid = gridLayer->frame();
        const QRectF bounds = gridLayer->bounds();
        // Subtracts the origins of the main and grid layers and adds that of the bounds. With the
        // main layer at y = -300 and the other origins at 0, a strip starting 12 points above the
        // window's lower edge starts at 312 in the grid layer.
        gridLayer->setScrollViewport(
            shown.translated(bounds.x() - main.x() - grid.x(), bounds.y() - main.y() - grid.y()));
    } else {
        gridLayer->setScrollViewport(std::nullopt);
    }
    // Applies the new limit to the old offset: 300 becomes 100 if just 100 points are left to
    // scroll, and 0 if everything fits.
    setTileScrollOffset(m_tileScrollOffset);
}

// Last step of each resize, run once the window has its final frame. The background is fitted
// first, since the anchor point is computed from its bounds and the window's frame.
void GridController::finishGridResize(double width, double height, double contentHeight)
{
    fitBackgroundToWindow();
    // The grid has changed sides of the status item since the last drawing, so the arrow must move
    // to the other edge.
    if (m_gridBackground && m_gridBackground->drawnAboveItem() != m_gridAboveStatusItem)
        m_gridBackground->setNeedsDisplay();
    {
        LayerTransaction::Scope noAnimation(true);
        m_mainLayer->setFrame(finalMainLayerFrame(width, height, contentHeight, m_gridAboveStatusItem));
        // From now on the main layer follows the background's size again, in place of the top-edge
        // rule used during the resize.
        m_mainLayer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
    }
    updateTileViewport(width, height, contentHeight);
    updateAnchorPoint();
    updateEventsWindowFrame();
    if (m_gridLayout && m_gridLayout->taskProgressAreaLayer())
        m_gridLayout->taskProgressAreaLayer()->setAnimationsDisabled(false);
    // Switches back on what setGridSize disabled for an immediate resize; after an animated one
    // they were not disabled there.
    TaskStatusController::sharedTaskStatusController().setTaskLayerActionsEnabled(true);
}

void GridController::fitBackgroundToWindow()
{
    // A hidden window gets no resize events; its views and layers follow its frame all the same.
    const QSize size = m_gridWindow->size();
    m_gridBackgroundView->setGeometry(QRect(QPoint(0, 0), size));
    m_gridView->setGeometry(QRect(QPoint(0, 0), size));
    if (m_gridBackground) {
        // The window already has its size, so the layer must jump to it and not glide after it.
        LayerTransaction::Scope noAnimation(true);
        m_gridBackground->setFrame(QRectF(0, 0, size.width(), size.height()));
    }
}

GridController::StatusItemFrame GridController::findStatusItemFrame(QScreen* screen) const
{
    if (m_statusItem) {
        if (const std::optional<QRectF> frame = m_statusItem->frameOnScreen(screen); frame && !frame->isNull())
            return {*frame, true};
    }
    if (m_pointerAtOpen) {
        const QPointF p = *m_pointerAtOpen;
        // Centred on the pointer: for a pointer at (500, 800) this is x = 487, y = 789, 26 wide
        // and 22 high.
        return {QRectF(p.x() - ItemWidth / 2, p.y() - ItemHeight / 2, ItemWidth, ItemHeight), false};
    }
    QScreen* target = screen ? screen : ScreenHelpers::screenMouseIsOn();
    QRectF f = ScreenCoordinates::screenFrame(target);
    if (f.isNull())
        f = primaryScreenFrame();
    // Flush with the top right corner, y up: on a screen of 1920 by 1080 at the origin, x = 1894
    // and y = 1058.
    return {QRectF(f.x() + f.width() - ItemWidth, f.y() + f.height() - ItemHeight, ItemWidth, ItemHeight), false};
}

QRectF GridController::statusItemFrameOnScreen(QScreen* screen) const
{
    return findStatusItemFrame(screen).frame;
}

bool GridController::isOverStatusItem(const QPointF& globalPoint) const
{
    // An open grid is tied to the screen it opened on, so the item is looked up there; otherwise
    // no screen is preferred.
    const QRectF item = statusItemFrameOnScreen(m_isGridOpen ? m_gridOpenedOnScreen.data() : nullptr);
    return !item.isEmpty() && item.contains(ScreenCoordinates::pointFromQt(globalPoint));
}

// Pairs the item's frame with the work area the grid must fit in. A closed grid goes by the
// pointer's screen, an open one by the screen it opened on, so that a resize doesn't make it jump
// to another display.
GridController::GridScreenArea GridController::gridScreenArea() const
{
    StatusItemFrame s = findStatusItemFrame(nullptr);
    QScreen* screen = ScreenHelpers::screenMouseIsOn();
    if (m_isGridOpen) {
        s = findStatusItemFrame(m_gridOpenedOnScreen);
        // The remembered screen is used just while Qt still lists it; after it is unplugged the
        // pointer's screen serves.
        if (m_gridOpenedOnScreen && QGuiApplication::screens().contains(m_gridOpenedOnScreen.data()))
            screen = m_gridOpenedOnScreen;
    }
    QRectF f = workArea(screen);
    // With no screen under the pointer the grid still stays on a screen.
    if (f.isNull())
        f = workArea(QGuiApplication::primaryScreen());
    return {s, f};
}

// Not a plain calculation: it also records on which side of the item the grid stands. Rounding up
// gives whole points, so 100.2 becomes 101.
QPointF GridController::calculateGridOrigin(double width, double height)
{
    const GridScreenArea s = gridScreenArea();
    const GridPlacement placement = placeGrid(s.item.frame, s.item.known, s.area, width, height);
    m_gridAboveStatusItem = placement.aboveItem;
    return QPointF(std::ceil(placement.origin.x()), std::ceil(placement.origin.y()));
}

QSizeF GridController::roomForGrid(const QRectF& item, bool itemKnown, const QRectF& area)
{
    // With no area to respect the room is infinite, so any icon size fits and the window takes the
    // content's full height.
    if (area.isNull())
        return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    double height = area.height();
    if (itemKnown) {
        // Measures from the item to the far edge of the area, plus the overlap with the item. For
        // an area from y = 0 to 1000 and an item at y = 1000, that is 1000 + 12 - 0 = 1012.
        height = GridController::itemAtBottomEdge(item, true, area)
                     ? area.y() + area.height() - (item.y() + item.height() - ItemOverlap)
                     : item.y() + ItemOverlap - area.y();
    }
    // An item off the area's edge gives no more than the area and the arrow's reach, nor too little.
    return {area.width(), std::clamp(height, std::min(SmallestRoom, area.height()), area.height() + ItemOverlap)};
}

GridController::GridPlacement GridController::placeGrid(const QRectF& item, bool itemKnown, const QRectF& f,
                                                        double width, double height)
{
    // The window overlaps the item by this much: the arrow's tip reaches into it.
    constexpr float Overlap = float(ItemOverlap);
    // Decides the direction: above the item the window's bottom overlaps it, below the item the
    // window's top does.
    const bool above = itemAtBottomEdge(item, itemKnown, f);
    // Centres the grid on the item, then pushes it back inside. An item centred at 1513 with a
    // width of 400 gives x = 1313; with the area ending at 1600 the grid would reach 1713, so it
    // moves left by 113 to 1200.
    float x = float(std::trunc(item.x() + item.width() / 2)) - float(width) / 2;
    float y = above ? float(item.y() + item.height()) - Overlap : float(item.y() - height) + Overlap;
    const float right = float(f.x() + f.width());
    if (x + float(width) > right)
        x -= x + float(width) - right;
    // Checked after the right edge, so a grid wider than the area starts at its left edge and runs
    // over on the right.
    if (!f.isNull() && x < float(f.x()))
        x = float(f.x());
    // A grid hung under the pointer does not run off the bottom of the screen either.
    if (!itemKnown && !f.isNull() && y < float(f.y()))
        y = float(f.y());
    return {QPointF(x, y), above};
}

bool GridController::itemAtBottomEdge(const QRectF& item, bool itemKnown, const QRectF& screen)
{
    return itemKnown && !screen.isNull() && item.y() + item.height() / 2 < screen.y() + screen.height() / 2;
}

bool GridController::statusItemAtBottomEdge(const QRectF& screen) const
{
    const StatusItemFrame s = findStatusItemFrame(nullptr);
    return itemAtBottomEdge(s.frame, s.known, screen);
}

// Puts the fixed point of the open and close scaling at the status item, in fractions of the
// background's size. With the item's middle at 1300, the window's at 1200 and a width of 400, x is
// 99 / 400 + 0.5 = 0.7475. For an item 22 high and a background 400 high, y is 1.002, just past
// the top edge, or -0.002 when the grid stands on the item.
void GridController::updateAnchorPoint()
{
    if (!m_gridBackground)
        return;
    const QRectF s = statusItemFrameOnScreen(nullptr);
    const QRectF w = m_gridWindow->frame();
    const QRectF b = m_gridBackground->bounds();
    const double a = std::trunc(s.x() + s.width() / 2 - 1);
    const double c = std::trunc(w.x() + w.width() / 2);
    // An empty background would divide by zero and leave the layer without a usable anchor.
    const float anchorX = b.width() > 0 ? float((a - c) / b.width() + 0.5) : 0.5f;
    // The grid grows out of the item: from above its top edge, or below its bottom edge when it
    // stands on the item.
    const double reach = (s.height() / 2 - 10) / (b.height() + 100);
    const float anchorY = float(m_gridAboveStatusItem ? -reach : reach + 1);
    const QPointF old = m_gridBackground->anchorPoint();
    LayerTransaction::Scope noAnimation(true);
    const QPointF position = m_gridBackground->position();
    // Changing the anchor alone would shift the layer, since its position is where the anchor
    // lies. Moving the position by the same fraction of the size cancels that: from 0.5 to 0.7475
    // at width 400, x grows by 99.
    m_gridBackground->setPosition(QPointF(position.x() + (double(anchorX) - old.x()) * b.width(),
                                          position.y() + (double(anchorY) - old.y()) * b.height()));
    m_gridBackground->setAnchorPoint(QPointF(anchorX, anchorY));
}

void GridController::updateEventsWindowFrame()
{
    // The two windows must cover the same area, because mouse positions in the events window are
    // meant for the tiles beneath it.
    m_gridEventsWindow->setGeometry(m_gridWindow->geometry());
    if (m_gridEventsWindow->isVisible())
        m_gridEventsWindow->update();
}

// Numbers the tiles by their place in the layout, starting from 0 in each category. A tile without
// an action is skipped but still uses up its number, so the tiles around it get 0 and 2.
void GridController::saveGridActionPositions()
{
    if (!m_gridLayout)
        return;
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    QMap<qint64, qint64> positions;
    const QList<QVariantMap> categories = database.getCategories();
    for (const QVariantMap& category : categories) {
        const qint64 id = category.value(QStringLiteral("id")).toLongLong();
        const QList<ActionLayerPtr> tiles = m_gridLayout->currentGridActionLayers().value(id);
        for (qint64 i = 0; i < tiles.size(); ++i) {
            const GridActionPtr& action = tiles[i]->gridAction();
            if (!action)
                continue;
            action->setPosition(i);
            positions.insert(action->aId(), i);
        }
    }
    // Only the positions are written, in one go, so that option values a script saved meanwhile stay.
    if (!positions.isEmpty())
        database.updatePositions(positions);
}

void GridController::recordLastLoadedActionIds()
{
    m_lastLoadedActionIds.clear();
    if (!m_gridLayout)
        return;
    for (const ActionLayerPtr& tile : m_gridLayout->actionLayers()) {
        if (tile->gridAction())
            m_lastLoadedActionIds.append(tile->gridAction()->aId());
    }
}

// Closes at once, since the place of the open grid may no longer exist, and rebuilds after a
// delay. The hook runs before that rebuild, so it still finds the old layout.
void GridController::didChangeScreenParameters()
{
    if (m_isGridOpen)
        closeGrid();
    Scheduler::shared().callAfter(
        ScreenChangeRebuildDelay, [this] { prepareGrid(); }, this);
    if (const auto& hook = GridControllerHooks::shared().screenParametersChanged)
        hook();
}

// --- The special-actions section ---------------------------------------------------------------

void GridController::toggleSpecialActionsSection()
{
    if (m_gridLayout)
        m_gridLayout->toggleSpecialActionsSection();
}

void GridController::setToggleSpecialActionsButtonHidden(bool hidden)
{
    if (!m_gridLayout)
        return;
    // Button and separator change together and without a fade.
    LayerTransaction::Scope noAnimation(true);
    if (const auto& button = m_gridLayout->toggleSpecialActionsButton())
        button->setHidden(hidden);
    if (const LayerPtr& separator = m_gridLayout->toolbarSeparator())
        separator->setHidden(hidden);
}

void GridController::collpaseSpecialActionsIfRequired()
{
    const GridControllerHooks& hooks = GridControllerHooks::shared();
    // Acts just when a drag had opened the section; one the user opened stays open. The mark is
    // cleared at the end, so the next call doesn't toggle the section back.
    if (!hooks.expandedSpecialActionsViaDrag || !hooks.expandedSpecialActionsViaDrag())
        return;
    toggleSpecialActionsSection();
    closeGrid();
    if (hooks.setExpandedSpecialActionsViaDrag)
        hooks.setExpandedSpecialActionsViaDrag(false);
}

// --- Edit mode, services-key badges and tile enabling -------------------------------------------

namespace {
bool activatedViaServices()
{
    const auto& hook = GridControllerHooks::shared().activatedViaServices;
    return hook && hook();
}

bool canHandle(const GridActionPtr& action, const PasteboardData& pasteboard)
{
    const auto& hook = GridControllerHooks::shared().canHandleDragForAction;
    // Without the hook each action is taken to accept the data, so no tile is disabled for it.
    return !hook || hook(action, pasteboard);
}

bool isSpecialTile(const GridActionPtr& action)
{
    // Dereferences the action, as isBroken does, so callers skip tiles without one first.
    return action->aId() == AddToGridActionId || action->aId() == StashlineBaseActionId;
}

// Invalid metadata, a missing folder or application, or a question mark shown.
bool isBroken(const GridActionPtr& action)
{
    const ActionFilePtr actionFile = action->actionFile();
    return (actionFile && actionFile->metaValidationFailed()) || action->isReferencedPathMissing() ||
           action->showQuestionMark();
}
} // namespace

void GridController::enterGridEditMode()
{
    // Edit mode belongs to the open grid: an Alt press or a long press that reaches the grid after a
    // hot key has closed it would otherwise outlast the close, and the Alt release goes elsewhere.
    if (m_globalDragInProgress || m_inGridEditMode || !m_gridLayout || !m_isGridOpen)
        return;
    for (const ActionLayerPtr& tile : m_gridLayout->editableActionLayers())
        tile->startJiggle();
    // Set before the badges are redone, because showServicesKeyLabels gives badges to more tiles
    // in edit mode. Hiding comes before showing, since showing does nothing while badges are up.
    m_inGridEditMode = true;
    hideServicesKeyLabels();
    showServicesKeyLabels();
    // Comes after the badges, since adding them for a Services request can disable tiles.
    m_gridLayout->reenableActionLayers();
}

// closeGrid calls this each time, so it returns at once outside edit mode. The flag falls last:
// tiles that ask for the mode while they stop jiggling still hear that it is on.
void GridController::exitGridEditMode()
{
    if (!m_inGridEditMode)
        return;
    if (m_gridLayout) {
        for (const ActionLayerPtr& tile : m_gridLayout->editableActionLayers())
            tile->stopJiggle();
    }
    hideServicesKeyLabels();
    m_inGridEditMode = false;
}

// Has two sets of rules. During a Services request it also enables or disables each tile by
// whether it takes the items; otherwise it adds badges and leaves the tiles' state alone.
void GridController::showServicesKeyLabels()
{
    if (m_globalDragInProgress || m_isShowingServiceKeyLabels || m_resizingFromSlider || !m_gridLayout)
        return;
    const bool services = activatedViaServices();
    const auto& servicesPasteboard = GridControllerHooks::shared().servicesPasteboard;
    const PasteboardData pasteboard = services && servicesPasteboard ? servicesPasteboard() : PasteboardData();
    for (const ActionLayerPtr& tile : m_gridLayout->editableActionLayers()) {
        const GridActionPtr action = tile->gridAction();
        if (!action)
            continue;
        const ActionFilePtr actionFile = action->actionFile();
        if (services) {
            // Only the tiles that take the request's items can be picked.
            const bool takes = canHandle(action, pasteboard);
            tile->setDisabled(!takes);
            if (takes && (!actionFile || actionFile->handlesDragged()))
                tile->addServicesKeyLabel();
        } else if (!isSpecialTile(action) && (m_inGridEditMode || !actionFile || actionFile->handlesClicked())) {
            // In edit mode each ordinary tile gets a badge, otherwise those that react to a click;
            // an action without a file counts as clickable.
            tile->addServicesKeyLabel();
        }
    }
    // Set even if no tile qualified, so later calls don't go through the tiles again until the
    // badges are hidden.
    m_isShowingServiceKeyLabels = true;
}

void GridController::hideServicesKeyLabels()
{
    // The badges of a Services request stay until the request is over.
    if (!m_isShowingServiceKeyLabels || activatedViaServices() || !m_gridLayout)
        return;
    for (const ActionLayerPtr& tile : m_gridLayout->editableActionLayers())
        tile->removeServicesKeyLabel();
    m_isShowingServiceKeyLabels = false;
}

void GridController::disableOrEnableActionLayersAsNeeded()
{
    // showServicesKeyLabels has already set the tiles' state for a Services request, and the rules
    // below would overwrite it.
    if (activatedViaServices() || !m_gridLayout)
        return;
    const GridControllerHooks& hooks = GridControllerHooks::shared();
    // There is no global drag pasteboard here: the drag last seen over the grid, the status item
    // or the strip (or the shelf items being dragged out) stands for it.
    const bool dragging = m_globalDragInProgress || (hooks.stashlineDragInProgress && hooks.stashlineDragInProgress());
    for (const ActionLayerPtr& tile : m_gridLayout->editableActionLayers()) {
        const GridActionPtr action = tile->gridAction();
        if (!action)
            continue;
        const bool broken = isBroken(action);
        // A broken tile is disabled in either case; during a drag so is one that can't take the
        // dragged data. Calling this again after the drag enables the latter.
        tile->setDisabled(dragging ? (broken || !canHandle(action, m_lastDragSender)) : broken);
    }
}
