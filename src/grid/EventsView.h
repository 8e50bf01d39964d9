#pragma once

#include "GridLayout.h"
#include "Layer.h"
#include "PasteboardData.h"
#include "Scheduler.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ActionFile;
class ActionLayer;
class EventsHandler;
class QMenu;

// The view over the whole grid, in the grid's events window: every drag, click and key meant for
// the grid comes here. It finds the tile under the pointer, lights the tile that takes what is
// dragged, shows the badge of the held modifier key on it, opens the collapsed special-actions
// section after a hover over its toggle, and hands a drop on a taking tile to its EventsHandler.
// Every drag is accepted as a copy towards its source; a drop that no tile takes is refused.
// Presses run tiles and buttons, a long press or Option switches edit mode on, a right click opens
// a tile's menu and typed keys run the tile of their services key. Main thread only.
class EventsView : public QWidget {
    Q_OBJECT
public:
    static constexpr double ExpandSpecialActionsWait = 0.6;
    static constexpr double CollapseGridDelay = 0.15;
    static constexpr double CollapseGridDelayFromScreenTop = 0.8;
    static inline const QString SpecialActionsToggleName = QStringLiteral("Special Actions Toggle");
    static inline const QString KeyModifierLayerKey = QStringLiteral("keyModifierLayer");
    static inline const QString ActionLayerKey = QStringLiteral("actionLayer");

    // The toggle's chevrons and the section belong to the toolbar row's part, which fills these in.
    // An empty entry does nothing.
    struct SpecialActionsHooks {
        std::function<void()> animateChevrons;
        std::function<void()> stopAnimatingChevrons;
        std::function<void()> toggleSpecialActionsSection;

        // Each entry with its name, so that a test can check that the program sets every one.
        template <typename Visit> void forEachEntry(Visit&& visit) const
        {
            visit("animateChevrons", animateChevrons);
            visit("stopAnimatingChevrons", stopAnimatingChevrons);
            visit("toggleSpecialActionsSection", toggleSpecialActionsSection);
        }
    };
    static SpecialActionsHooks& specialActionsHooks();

    // Presses and movements passed on to the parts that start their own drags from the grid (the
    // tile reorder, which also sees movements without the button, and the Stash Line), and the
    // add-action button a closed menu un-highlights.
    // An empty entry does nothing.
    struct PressHooks {
        std::function<void(QMouseEvent* event)> reorderMouseDown;
        std::function<void(QMouseEvent* event)> reorderMouseDragged;
        std::function<void(QMouseEvent* event)> reorderMouseUp;
        std::function<void(QMouseEvent* event)> stashlineMouseDown;
        std::function<void(QMouseEvent* event)> stashlineMouseDragged;
        std::function<void()> unhighlightAddActionDropdown;

        // Each entry with its name, so that a test can check that the program sets every one.
        template <typename Visit> void forEachEntry(Visit&& visit) const
        {
            visit("reorderMouseDown", reorderMouseDown);
            visit("reorderMouseDragged", reorderMouseDragged);
            visit("reorderMouseUp", reorderMouseUp);
            visit("stashlineMouseDown", stashlineMouseDown);
            visit("stashlineMouseDragged", stashlineMouseDragged);
            visit("unhighlightAddActionDropdown", unhighlightAddActionDropdown);
        }
    };
    static PressHooks& pressHooks();

    static constexpr double LongPressDelay = 1.0;
    static constexpr double LongPressSlop = 10;

    explicit EventsView(QWidget* parent = nullptr);
    ~EventsView() override;

    GridLayout* gridLayout() const { return m_gridLayout; }
    void setGridLayout(GridLayout* layout);
    EventsHandler& eventsHandler() const { return *m_eventsHandler; }

    // The layer that stands for a point of the view: the tile for a hit on its label, plus badge
    // or modifier badge; a button or anything else as hit; null over nothing.
    LayerPtr getActiveLayer(const QPointF& point) const;

    void cancelSpecialActionsWait();
    void expandSpecialActionsWaitComplete();
    // Hides the grid a little later unless the drag comes back (the grid controller decides).
    void collapseGrid();

    // Chooses the modifier word from the keys held alone and the action's switches, and badges the
    // tile with its symbol.
    void handleKeyModifiers(const ActionFile* actionFile, const std::shared_ptr<ActionLayer>& tile,
                            Qt::KeyboardModifiers modifiers);
    void addModifier(const QString& symbol, const std::shared_ptr<ActionLayer>& tile);
    void removeModifierFromLayer(const LayerPtr& tile);
    // The tile's badge, or null.
    static LayerPtr keyModifierLayer(const LayerPtr& tile);

    const LayerPtr& lastActiveLayer() const { return m_lastActiveLayer; }
    const QString& currentKeyModifier() const { return m_currentKeyModifier; }
    bool copyActivated() const { return m_copyActivated; }
    bool willHandleItems() const { return m_willHandleItems; }
    bool dragInProgress() const { return m_dragInProgress; }
    bool expandedSpecialActionsViaDrag() const { return m_expandedSpecialActionsViaDrag; }
    void setExpandedSpecialActionsViaDrag(bool expanded) { m_expandedSpecialActionsViaDrag = expanded; }
    bool isWaitingToExpandSpecialActions() const { return m_expandSpecialActionsWaitTimer != 0; }

    // --- Presses, keys and edit mode --------------------------------------------------------
    // A press at a point of the view: lights a tile that can run (or a button) and starts the
    // long press on a tile.
    void handleMouseDown(const QPointF& point);
    // The long press's end: edit mode on unless the press was voided or a tile is being moved.
    void enterGridEditMode();
    void mouseDragged(const QPointF& point);
    void mouseUp();
    void rightMouseDown(const QPointF& point);
    void unhighlightLastActiveLayer();
    // Option held now: edit mode on; Option up in edit mode: off.
    void enterOrExitGridEditMode();
    // Watches for the first movement of the pointer from where it is now.
    void updateTrackingAreas();
    // One of the grid's menus closed: the next click on empty space keeps the grid open.
    void menuDidClose();
    // Makes the view the delegate of one of the grid's menus: its closing reaches menuDidClose().
    void watchMenu(QMenu* menu);
    // A typed key: Escape, the arrows, or the services key of a tile (with the modifiers held).
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

    // --- Scrolling the tiles of a grid taller than its screen --------------------------------
    // A drag this near the viewport's top or bottom edge scrolls the tiles, a step at a time.
    static constexpr double EdgeScrollZone = 30;
    static constexpr double EdgeScrollInterval = 0.04;
    static constexpr double EdgeScrollStep = 12;
    // The wheel and the arrows scroll by rows, Page Up and Page Down by a viewport less a row.
    double tileRowHeight() const;
    void scrollTiles(double points);
    // Where a drag at a point of the view scrolls: -1 near the viewport's top edge (towards the
    // first tiles), 1 near its bottom edge, 0 elsewhere or while nothing scrolls.
    int edgeScrollDirection(const QPointF& point) const;
    bool isEdgeScrolling() const { return m_edgeScrollTimer != 0; }

    bool waitingForEnterGridEditMode() const { return m_waitingForEnterGridEditMode; }
    bool cancelEnterGridEditMode() const { return m_cancelEnterGridEditMode; }
    // A drag that starts from the press (a shelf's items) ends the wait for a long press: the
    // release goes to the drag, so the press would otherwise turn into edit mode.
    void setCancelEnterGridEditMode(bool cancel);
    bool enteredGridEditMode() const { return m_enteredGridEditMode; }
    bool ignoreNextClick() const { return m_ignoreNextClick; }
    bool isTrackingFirstMovement() const { return m_trackingArea; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Lights the tile under a drag at a point of the view that takes its items.
    void updateDragTarget(const QPointF& position, const PasteboardData& pasteboard, Qt::KeyboardModifiers modifiers);
    void updateEdgeScroll(const QPointF& position);
    void stopEdgeScroll();
    // A point of the view in the space of the grid window's layer tree (its host, y up), and in
    // the grid layer's coordinates.
    std::optional<QPointF> pointInHostLayerSpace(const QPointF& point) const;
    std::optional<QPointF> pointInGridLayer(const QPointF& point) const;
    // Whether a layer is the tile under the pointer when the grid opened, which the pointer has not
    // left since: a grid that opens under a drag (over the strip at a bottom panel) may put a tile
    // there that nobody chose, and it takes the drag only once the pointer has moved onto it.
    bool isTileTheGridOpenedUnder(const LayerPtr& layer);
    void stopLongPress();
    GridActionPtr gridActionForKey(const QString& key, Qt::KeyboardModifiers modifiers) const;
    void runGridActionForKey(const GridActionPtr& gridAction);

    std::unique_ptr<EventsHandler> m_eventsHandler;
    QPointer<GridLayout> m_gridLayout;
    LayerPtr m_lastActiveLayer;
    QString m_currentKeyModifier;
    Scheduler::CallId m_expandSpecialActionsWaitTimer = 0;
    Scheduler::CallId m_longPressCall = 0;
    Scheduler::CallId m_edgeScrollTimer = 0;
    int m_edgeScrollDirection = 0;
    QPointF m_lastDragPosition;
    QPointF m_mouseDownPoint;
    QPoint m_trackingStart;
    // The pointer's place (global) when the grid opened, until it leaves the layer there.
    std::optional<QPoint> m_pointerAtOpen;
    bool m_copyActivated = false;
    bool m_willHandleItems = false;
    bool m_dragInProgress = false;
    bool m_expandedSpecialActionsViaDrag = false;
    bool m_waitingForEnterGridEditMode = false;
    bool m_cancelEnterGridEditMode = false;
    bool m_enteredGridEditMode = false;
    bool m_ignoreNextClick = false;
    bool m_rightClickInProgress = false;
    bool m_trackingArea = false;
};
