#pragma once

#include "GridAction.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Calls from the task engine up into the grid, the configuration windows, the Stash Line and the
// Recently Shared list. The program fills them when those parts are made; until then (and in the
// engine's own tests) an empty hook does nothing.
struct TaskEngineHooks {
    static TaskEngineHooks& shared();

    // ActionConfigController::showEditWindowForAction: a needed password is missing, so the
    // add/edit window opens in edit mode for the grid action.
    std::function<void(const GridActionPtr& gridAction)> showEditWindowForAction;
    // GridController::setProgressAreaHeight: the task rows need this many points.
    std::function<void(double height)> setProgressAreaHeight;
    // RecentlySharedController::addItem: a record {"item", "title", "type" (1 URL, 2 text),
    // "icon" (PNG bytes of the 32-point icon, empty without one)}.
    std::function<void(const QVariantMap& record)> addRecentlySharedItem;
    // StashlineController::addItemsViaAPI: a new Stash Line from the paths; none when the script
    // collected no path.
    std::function<void(const std::optional<QStringList>& paths)> addStashlineItems;
    // GridController::closeGrid with its slow animation switched off around it.
    std::function<void()> closeGridWithoutSlowAnimation;

    // Each entry with its name, so that a test can check that the program sets every one.
    template <typename Visit> void forEachEntry(Visit&& visit) const
    {
        visit("showEditWindowForAction", showEditWindowForAction);
        visit("setProgressAreaHeight", setProgressAreaHeight);
        visit("addRecentlySharedItem", addRecentlySharedItem);
        visit("addStashlineItems", addStashlineItems);
        visit("closeGridWithoutSlowAnimation", closeGridWithoutSlowAnimation);
    }

    // Each call runs the hook when it is set.
    void callShowEditWindowForAction(const GridActionPtr& gridAction) const;
    void callSetProgressAreaHeight(double height) const;
    void callAddRecentlySharedItem(const QVariantMap& record) const;
    void callAddStashlineItems(const std::optional<QStringList>& paths) const;
    void callCloseGridWithoutSlowAnimation() const;
};
