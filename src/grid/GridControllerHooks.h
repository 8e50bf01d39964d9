#pragma once

#include "GridAction.h"
#include "Layer.h"

#include <QList>

#include <functional>

class ActionLayer;
class GridLayout;
class QWidget;

// Calls from the grid controller and the grid layout into the grid's other parts: the open and
// close animation, the toolbar buttons, edit mode and badges, the events view, the
// screen-top strip, the Stash Line, the Services provider and the preferences. Each part fills its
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

    // --- Open and close animation (each build makes one for the background layer) -------------
    // Without these the grid jumps to its open or closed state.
    std::function<void(const LayerPtr& mainLayer)> setupAnimation;
    std::function<void()> openAnimation;
    std::function<void()> closeAnimation;

    // --- Toolbar row: each adds its button or label layers to the grid layer -----------------
    std::function<void(const LayerPtr& gridLayer, QWidget* gridView)> addSettingsMenuButton;
    std::function<void(const LayerPtr& gridLayer, QWidget* gridView)> addActionMenuButton;
    std::function<void(GridLayout& layout)> addToggleSpecialActionsButton;
    std::function<void(const LayerPtr& gridLayer, QWidget* gridView)> addRecentlySharedMenuButton;
    std::function<void(const LayerPtr& gridLayer)> addGridStatusMessageLabel;

    // --- Edit mode, services-key badges and tile enabling ------------------------------------
    std::function<void()> enterGridEditMode;
    std::function<void()> exitGridEditMode;
    std::function<void()> showServicesKeyLabels;
    std::function<void()> hideServicesKeyLabels;
    std::function<void()> disableOrEnableActionLayersAsNeeded;

    // --- Events view ------------------------------------------------------------------------
    std::function<void(GridLayout* layout)> setEventsViewGridLayout;
    // Whether a drag is over the grid (default: no).
    std::function<bool()> eventsViewDragInProgress;
    std::function<void()> updateTrackingAreas;

    // --- Screen-top strip and screen watching -----------------------------------------------
    std::function<void()> hideDragWindow;
    // Whether the pointer is over the strip (default: no).
    std::function<bool()> isMouseOverDragArea;
    // After the screens changed: the strip and the status-item watchers set themselves up again.
    std::function<void()> screenParametersChanged;

    // --- Services provider ------------------------------------------------------------------
    // Whether the grid was opened for a Services request (default: no).
    std::function<bool()> activatedViaServices;
    std::function<void()> activationCompleted;

    // --- Preferences ------------------------------------------------------------------------
    // The icon-size slider's minimum.
    std::function<void(int minimum)> setMinimumGridIconSize;
};
