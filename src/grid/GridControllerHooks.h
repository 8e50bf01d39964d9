#pragma once

#include "GridAction.h"
#include "Layer.h"
#include "PasteboardData.h"

#include <QList>

#include <functional>

class ActionLayer;
class GridLayout;
class QWidget;

// Calls from the grid controller and the grid layout into the grid's other parts: the toolbar
// buttons, the events view, the screen-top strip, the Stash Line, the Services provider, the hot
// key and the preferences. Each part fills its
// entries when it is made; until then an empty entry does nothing (or answers the stated default),
// so the grid builds, lays out and shows on its own.
struct GridControllerHooks {
    static GridControllerHooks& shared();

    // --- Stash Line --------------------------------------------------------------------------
    // Remakes the Stash Line's grid actions and answers them, the empty tile first (none: no
    // Stash Line tiles).
    std::function<QList<GridActionPtr>()> prepareStashline;
    // The tile of the empty Stash Line, recorded at each build.
    std::function<void(const std::shared_ptr<ActionLayer>& tile)> setStashlineLayer;

    // --- Toolbar row: each adds its button or label layers to the grid layer -----------------
    std::function<void(const LayerPtr& gridLayer, QWidget* gridView)> addSettingsMenuButton;
    std::function<void(const LayerPtr& gridLayer, QWidget* gridView)> addActionMenuButton;
    std::function<void(const LayerPtr& gridLayer, QWidget* gridView)> addRecentlySharedMenuButton;

    // --- Recently Shared button, hidden while the status line shows ---------------------------
    std::function<void()> hideRecentlySharedButton;
    // Rebuilds its menu, which shows the button again when the list has entries.
    std::function<void()> updateRecentlySharedPopupMenu;

    // --- Events view ------------------------------------------------------------------------
    std::function<void(GridLayout* layout)> setEventsViewGridLayout;
    // Whether a drag is over the grid (default: no).
    std::function<bool()> eventsViewDragInProgress;
    std::function<void()> updateTrackingAreas;
    // Edit mode on while Option is held, off otherwise (the end of the open animation asks).
    std::function<void()> enterOrExitGridEditMode;
    // Whether the events handler says the tile's grid action takes a pasteboard (default: yes).
    std::function<bool(const GridActionPtr& action, const PasteboardData& pasteboard)> canHandleDragForAction;
    // The special section was opened by a drag hovering over its toggle; read and cleared after a close.
    std::function<bool()> expandedSpecialActionsViaDrag;
    std::function<void(bool expanded)> setExpandedSpecialActionsViaDrag;

    // --- Screen-top strip and screen watching -----------------------------------------------
    std::function<void()> hideDragWindow;
    // Whether the pointer is over the strip (default: no).
    std::function<bool()> isMouseOverDragArea;
    // After the screens changed: the strip and the status-item watchers set themselves up again.
    std::function<void()> screenParametersChanged;
    // One of the program's own drags (a tile being reordered, a shelf dragged out) ended: the drag
    // watch does not see those, so their code reports the end here.
    std::function<void()> mouseUp;
    // Whether something shows that must follow the pointer from screen to screen (the strip, while
    // it shows); the pointer's screen is watched only meanwhile.
    std::function<void(bool needed)> pointerScreenNeeded;

    // --- Services provider ------------------------------------------------------------------
    // Whether the grid was opened for a Services request (default: no).
    std::function<bool()> activatedViaServices;
    std::function<void()> activationCompleted;
    // The items of the Services request (default: none).
    std::function<PasteboardData()> servicesPasteboard;

    // --- Stash Line drag-out ------------------------------------------------------------------
    // Shelf items are being dragged out of a Stash Line (default: no).
    std::function<bool()> stashlineDragInProgress;

    // --- Global hot key -----------------------------------------------------------------------
    // The modifiers of the stored grid shortcut (default: none).
    std::function<Qt::KeyboardModifiers()> toggleGridShortcutModifiers;

    // --- Preferences ------------------------------------------------------------------------
    // The icon-size slider's minimum.
    std::function<void(int minimum)> setMinimumGridIconSize;
    // Stores a new icon size through the slider, which shows it and does nothing else (none: the
    // size is only stored).
    std::function<void(int size)> setGridIconSizeWithoutSideEffects;

    // Each entry with its name, so that a test can check that the program sets every one.
    template <typename Visit> void forEachEntry(Visit&& visit) const
    {
        visit("prepareStashline", prepareStashline);
        visit("setStashlineLayer", setStashlineLayer);
        visit("addSettingsMenuButton", addSettingsMenuButton);
        visit("addActionMenuButton", addActionMenuButton);
        visit("addRecentlySharedMenuButton", addRecentlySharedMenuButton);
        visit("hideRecentlySharedButton", hideRecentlySharedButton);
        visit("updateRecentlySharedPopupMenu", updateRecentlySharedPopupMenu);
        visit("setEventsViewGridLayout", setEventsViewGridLayout);
        visit("eventsViewDragInProgress", eventsViewDragInProgress);
        visit("updateTrackingAreas", updateTrackingAreas);
        visit("enterOrExitGridEditMode", enterOrExitGridEditMode);
        visit("canHandleDragForAction", canHandleDragForAction);
        visit("expandedSpecialActionsViaDrag", expandedSpecialActionsViaDrag);
        visit("setExpandedSpecialActionsViaDrag", setExpandedSpecialActionsViaDrag);
        visit("hideDragWindow", hideDragWindow);
        visit("isMouseOverDragArea", isMouseOverDragArea);
        visit("screenParametersChanged", screenParametersChanged);
        visit("pointerScreenNeeded", pointerScreenNeeded);
        visit("mouseUp", mouseUp);
        visit("activatedViaServices", activatedViaServices);
        visit("activationCompleted", activationCompleted);
        visit("servicesPasteboard", servicesPasteboard);
        visit("stashlineDragInProgress", stashlineDragInProgress);
        visit("toggleGridShortcutModifiers", toggleGridShortcutModifiers);
        visit("setMinimumGridIconSize", setMinimumGridIconSize);
        visit("setGridIconSizeWithoutSideEffects", setGridIconSizeWithoutSideEffects);
    }
};
