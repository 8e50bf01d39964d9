#pragma once

#include "Layer.h"
#include "PasteboardData.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QScreen>

#include <memory>
#include <optional>

class AddActionMenu;
class GridAnimation;
class GridBackground;
class GridEventsWindow;
class GridLayout;
class GridWindow;
class LayerHostWidget;
class StatusItemFrameSource;

// The one object that owns the grid: its two windows, the background and layer tree it rebuilds
// from the grid database (prepareGrid), opening, closing and sizing under the status item, and the
// state flags the rest of the grid reads. The program makes exactly one; everything reaches it
// through getGridController(). Main thread only.
class GridController : public QObject {
    Q_OBJECT
public:
    static constexpr double HideAfterDragExitedDelay = 0.5;
    static constexpr double ScreenChangeRebuildDelay = 1.0;
    static constexpr double ReloadFadeDelay = 0.1;
    static constexpr qint64 MinimumGridWidth = 370;
    // The preferences slider's own smallest icon size: at it a tile's icon and its name still read.
    static constexpr qint64 SmallestIconSize = 32;

    GridController();
    ~GridController() override;

    // The single grid controller, or null before it is made.
    static GridController* getGridController();

    void prepareGrid();
    void reloadGridWithFade();
    void openGrid();
    void closeGrid();
    // Once a close has ended: drops what an opening makes again (the pictures of the background and
    // the tiles, the icons of tiles not drawn, the windows' buffers) and gives the heap back to the
    // system.
    void releaseClosedGrid();
    void toggleGrid();

    void statusItemDragEntered();
    void statusItemDragExited();
    void hideGridAfterDragExited();

    // The task rows' new area height in points.
    void setProgressAreaHeight(qint64 height);
    qint64 progressAreaHeight() const { return m_progressAreaHeight; }

    // Lays the grid out for an icon size and moves the windows under the status item.
    void setGridSize(int size, bool withAnimation);
    void updateGridFrameWithAnimation(bool animate);
    // The origin (y-up global) of a grid of that size by the status item (placeGrid).
    QPointF calculateGridOrigin(double width, double height);

    struct GridPlacement {
        QPointF origin; // y up, global, not yet rounded
        bool aboveItem = false;
    };
    // Where a grid of a size stands by the status item's frame on a screen (y up, global): hanging
    // under the item with its arrow pointing up; but where the frame is known and lies in the lower
    // half of the screen (a panel along the bottom), standing on it, the arrow pointing down. Never
    // past the screen's left or right edge.
    static GridPlacement placeGrid(const QRectF& item, bool itemKnown, const QRectF& screen, double width,
                                   double height);
    // Whether a status item of that frame stands in a panel along the bottom edge of that screen (all
    // y up, global): its frame is known and lies in the screen's lower half.
    static bool itemAtBottomEdge(const QRectF& item, bool itemKnown, const QRectF& screen);
    bool statusItemAtBottomEdge(const QRectF& screen) const;
    // Whether the grid was last placed above the status item (its arrow at the bottom).
    bool gridAboveStatusItem() const { return m_gridAboveStatusItem; }
    // The most room a grid window has by the status item (y up, global) on its screen's work area
    // `area`: the area's width, and the height from where the arrow reaches into the item to the
    // area's far edge; the whole area's height when the item's place is not known.
    static QSizeF roomForGrid(const QRectF& item, bool itemKnown, const QRectF& area);
    // The icon size the grid is drawn at for the stored `size`: that size when the grid fits the
    // room, else the largest smaller size at which it fits, but never below the slider's smallest
    // size; below that the tiles scroll. The stored size stays as it is.
    int fittedIconSize(int size, const QSizeF& room) const;
    // The slider's smallest size for this grid: never below SmallestIconSize, nor below the size of a
    // grid MinimumGridWidth wide.
    qint64 minimumIconSize() const;

    // A grid taller than its room shows its tiles, dividers and task rows in a viewport under the
    // toolbar row, scrolled by the wheel, keys and drags near the viewport's edges.
    double tileScrollOffset() const;
    double maximumTileScroll() const { return m_maximumTileScroll; }
    // Scrolls by `points` (positive: towards the last tiles) within the bounds; answers whether the
    // tiles moved.
    bool scrollTilesBy(double points);
    // The viewport in the grid layer's coordinates; none while the whole grid shows.
    std::optional<QRectF> tileViewport() const;
    void updateAnchorPoint();
    void updateEventsWindowFrame();

    // The status item's frame (y-up global) on a screen (null: the pointer's). Where the desktop
    // does not tell, it stands under the pointer as it was when the grid last opened, or else at
    // the top right of the screen.
    QRectF statusItemFrameOnScreen(QScreen* screen) const;
    // Whether a point of the screen (Qt's global coordinates) lies on the status item under which
    // the open grid hangs.
    bool isOverStatusItem(const QPointF& globalPoint) const;

    void saveGridActionPositions();
    // A rectangle of global screen coordinates (y down) in the grid's main layer (y up), through the
    // grid window; none when the grid has no tree.
    std::optional<QRectF> screenRectToMainLayer(const QRectF& screenRect) const;
    void recordLastLoadedActionIds();
    void didChangeScreenParameters();

    // The special-actions section: the toggle button's action, the button hidden while the status
    // line shows, and the collapse of a section a drag opened, once the grid has closed.
    void toggleSpecialActionsSection();
    void setToggleSpecialActionsButtonHidden(bool hidden);
    void collpaseSpecialActionsIfRequired();

    // Edit mode (jiggling tiles with delete buttons), the services-key badges on the tiles that may
    // be picked now, and the enabling of tiles for the drag under way.
    void enterGridEditMode();
    void exitGridEditMode();
    void showServicesKeyLabels();
    void hideServicesKeyLabels();
    void disableOrEnableActionLayersAsNeeded();

    // The grid window's pixels per point; every grid layer takes it when made.
    double contentsScale() const;

    StatusItemFrameSource* statusItem() const { return m_statusItem; }
    void setStatusItem(StatusItemFrameSource* statusItem) { m_statusItem = statusItem; }
    GridWindow* gridWindow() const { return m_gridWindow.get(); }
    GridEventsWindow* gridEventsWindow() const { return m_gridEventsWindow.get(); }
    // The view over the grid that takes drags, clicks and keys (the events window's content).
    QWidget* eventsView() const;
    void setEventsView(QWidget* view);
    // The add-action menu of the current build; the previous one lives on while its menu is open.
    AddActionMenu* addActionMenuController() const { return m_addActionMenuController.get(); }
    void setAddActionMenuController(std::shared_ptr<AddActionMenu> controller);
    // The view that hosts the main layer; menus of the toolbar pop up in it.
    QWidget* gridView() const { return m_gridView; }
    LayerHostWidget* gridBackgroundView() const { return m_gridBackgroundView; }
    const std::shared_ptr<GridBackground>& gridBackground() const { return m_gridBackground; }
    GridLayout* gridLayout() const { return m_gridLayout.get(); }
    GridAnimation* gridAnimation() const { return m_gridAnimation.get(); }
    // The last drag seen over the status item, the screen-top strip or the grid; a services key
    // typed while it goes on runs against it, and tiles are enabled for it.
    const PasteboardData& lastDragSender() const { return m_lastDragSender; }
    void setLastDragSender(const PasteboardData& dragSender) { m_lastDragSender = dragSender; }
    // A drag has ended (dropped anywhere, or let go): the grid holds its items no longer, so that a
    // key typed next runs its tile as a click.
    void dragEnded();
    // Whether a typed key runs its tile against a drag's items: a drag goes on, or the strip opened
    // the grid for a drag that has not ended.
    bool dragPending() const;
    const LayerPtr& mainLayer() const { return m_mainLayer; }
    const QList<qint64>& lastLoadedActionIds() const { return m_lastLoadedActionIds; }
    QScreen* gridOpenedOnScreen() const { return m_gridOpenedOnScreen; }

    bool isGridOpen() const { return m_isGridOpen; }
    bool isMouseOverStatusItem() const { return m_isMouseOverStatusItem; }
    bool gridOpenedFromScreenTopDrag() const { return m_gridOpenedFromScreenTopDrag; }
    void setGridOpenedFromScreenTopDrag(bool value) { m_gridOpenedFromScreenTopDrag = value; }
    bool reorderMode() const { return m_reorderMode; }
    void setReorderMode(bool value) { m_reorderMode = value; }
    bool inGridEditMode() const { return m_inGridEditMode; }
    void setInGridEditMode(bool value) { m_inGridEditMode = value; }
    bool isShowingServiceKeyLabels() const { return m_isShowingServiceKeyLabels; }
    void setIsShowingServiceKeyLabels(bool value) { m_isShowingServiceKeyLabels = value; }
    bool globalDragInProgress() const { return m_globalDragInProgress; }
    void setGlobalDragInProgress(bool value) { m_globalDragInProgress = value; }
    bool disableSlowAnimation() const { return m_disableSlowAnimation; }
    void setDisableSlowAnimation(bool value) { m_disableSlowAnimation = value; }
    bool resizingFromSlider() const { return m_resizingFromSlider; }
    // Ending a slider resize redraws the background that was stretched while it lasted.
    void setResizingFromSlider(bool value);
    // While the icon-size slider can move, a closed grid holds its background's picture, drawn now if
    // it was released, for the slider's first step to stretch; when the slider goes, a picture drawn
    // only for that goes too.
    void setBackgroundReadyForSlider(bool ready);
    bool reloadingWithFade() const { return m_reloadingWithFade; }
    bool actionMenusDisabled() const { return m_actionMenusDisabled; }
    void setActionMenusDisabled(bool value) { m_actionMenusDisabled = value; }
    bool specialActionsSectionHidden() const { return m_specialActionsSectionHidden; }
    void setSpecialActionsSectionHidden(bool value) { m_specialActionsSectionHidden = value; }
    bool isAnimatingSpecialActionsToggle() const { return m_isAnimatingSpecialActionsToggle; }
    void setIsAnimatingSpecialActionsToggle(bool value) { m_isAnimatingSpecialActionsToggle = value; }
    bool gridInitialized() const { return m_gridInitialized; }
    bool isActionDeletionInProgress() const { return m_isActionDeletionInProgress; }
    void setIsActionDeletionInProgress(bool value) { m_isActionDeletionInProgress = value; }

Q_SIGNALS:
    // The grid begins to close; a drag of the grid's own (a tile being moved) ends with it.
    void gridWillClose();

private:
    // The same for a grid built or given its icons while hidden.
    void releaseIconsOfHiddenGrid();
    struct StatusItemFrame {
        QRectF frame;
        bool known = false;
    };
    StatusItemFrame findStatusItemFrame(QScreen* screen) const;
    // The status item and the work area (y up) the grid is placed by.
    struct GridScreenArea {
        StatusItemFrame item;
        QRectF area;
    };
    GridScreenArea gridScreenArea() const;
    void applyProgressAreaHeight();
    void finishGridResize(double width, double height, double contentHeight);
    void setTileScrollOffset(double offset);
    void updateTileViewport(double width, double height, double contentHeight);
    void fitBackgroundToWindow();
    void fillHooks();
    std::optional<QRectF> mainLayerRectToScreen(const QRectF& rectInMainLayer) const;
    void clearHooks();

    std::unique_ptr<GridWindow> m_gridWindow;
    std::unique_ptr<GridEventsWindow> m_gridEventsWindow;
    LayerHostWidget* m_gridBackgroundView = nullptr;
    QWidget* m_gridView = nullptr;
    StatusItemFrameSource* m_statusItem = nullptr;

    std::shared_ptr<GridBackground> m_gridBackground;
    LayerPtr m_mainLayer;
    std::unique_ptr<GridLayout> m_gridLayout;
    std::unique_ptr<GridAnimation> m_gridAnimation;
    PasteboardData m_lastDragSender;
    std::shared_ptr<AddActionMenu> m_addActionMenuController;
    QList<qint64> m_lastLoadedActionIds;
    qint64 m_progressAreaHeight = 0;
    // Kept across rebuilds and openings, within the bounds of the grid of the moment.
    double m_tileScrollOffset = 0;
    double m_maximumTileScroll = 0;
    QPointer<QScreen> m_gridOpenedOnScreen;
    // Where the pointer was (y-up global) when the grid last opened.
    std::optional<QPointF> m_pointerAtOpen;

    bool m_isGridOpen = false;
    bool m_gridAboveStatusItem = false;
    bool m_isMouseOverStatusItem = false;
    bool m_gridOpenedFromScreenTopDrag = false;
    bool m_reorderMode = false;
    bool m_inGridEditMode = false;
    bool m_isShowingServiceKeyLabels = false;
    bool m_globalDragInProgress = false;
    bool m_disableSlowAnimation = false;
    bool m_resizingFromSlider = false;
    bool m_backgroundDrawnForSlider = false;
    bool m_reloadingWithFade = false;
    bool m_actionMenusDisabled = false;
    bool m_specialActionsSectionHidden = false;
    bool m_isAnimatingSpecialActionsToggle = false;
    bool m_gridInitialized = false;
    bool m_isActionDeletionInProgress = false;
};
