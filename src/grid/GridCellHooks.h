#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class ActionLayer;

// What the tiles ask of the grid controller, the grid layout, the Stash Line and the tile menu.
// The grid fills these in when it is made; until then each call answers as a grid that is idle
// (icon size 64, no mode set, no shelf locked) and the actions do nothing.
struct GridCellHooks {
    static GridCellHooks& shared();

    // GridLayout::iconSize of the current layout.
    std::function<qint64()> iconSize;
    // GridController::reorderMode, isAnimatingSpecialActionsToggle, inGridEditMode and
    // resizingFromSlider: the states in which tiles animate their changes, or not.
    std::function<bool()> reorderMode;
    std::function<bool()> isAnimatingSpecialActionsToggle;
    std::function<bool()> inGridEditMode;
    std::function<bool()> resizingFromSlider;
    // GridController::isActionDeletionInProgress and its setter; the rebuild clears it.
    std::function<bool()> isActionDeletionInProgress;
    std::function<void(bool inProgress)> setActionDeletionInProgress;
    // GridController::setActionMenusDisabled:
    std::function<void(bool disabled)> setActionMenusDisabled;
    // A rectangle of the grid's main layer (y up) in global screen coordinates (y down), through
    // the events window; none when the grid has no window.
    std::function<std::optional<QRectF>(const QRectF& rectInMainLayer)> mainLayerRectToScreen;
    // StashlineController::isStashlineLockedWithaId:
    std::function<bool(qint64 stashlineId)> isStashlineLocked;
    // GridActionMenu::showMenu for the tile's own menu.
    std::function<void(const std::shared_ptr<ActionLayer>& cell)> showActionMenu;
    // The poof of a deleted tile, centred at a global screen point (y down); PoofEffect when unset.
    std::function<void(const QPointF& centre, const QSizeF& size)> showPoof;

    // Each entry with its name, so that a test can check that the program sets every one.
    template <typename Visit> void forEachEntry(Visit&& visit) const
    {
        visit("iconSize", iconSize);
        visit("reorderMode", reorderMode);
        visit("isAnimatingSpecialActionsToggle", isAnimatingSpecialActionsToggle);
        visit("inGridEditMode", inGridEditMode);
        visit("resizingFromSlider", resizingFromSlider);
        visit("isActionDeletionInProgress", isActionDeletionInProgress);
        visit("setActionDeletionInProgress", setActionDeletionInProgress);
        visit("setActionMenusDisabled", setActionMenusDisabled);
        visit("mainLayerRectToScreen", mainLayerRectToScreen);
        visit("isStashlineLocked", isStashlineLocked);
        visit("showActionMenu", showActionMenu);
        visit("showPoof", showPoof);
    }

    qint64 callIconSize() const;
    bool callReorderMode() const;
    bool callIsAnimatingSpecialActionsToggle() const;
    bool callInGridEditMode() const;
    bool callResizingFromSlider() const;
    bool callIsActionDeletionInProgress() const;
    void callSetActionDeletionInProgress(bool inProgress) const;
    void callSetActionMenusDisabled(bool disabled) const;
    std::optional<QRectF> callMainLayerRectToScreen(const QRectF& rect) const;
    bool callIsStashlineLocked(qint64 stashlineId) const;
    void callShowActionMenu(const std::shared_ptr<ActionLayer>& cell) const;
    void callShowPoof(const QPointF& centre, const QSizeF& size) const;
};
