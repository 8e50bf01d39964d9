#pragma once

#include "GridAction.h"
#include "PasteboardData.h"

#include <QString>
#include <QStringList>

#include <functional>

// Calls from the drop and click handling up into the grid, the add-action menu, the Stash Line, the
// welcome window and the sharing actions. Those parts fill them in when they are made;
// until then (and in the engine's own tests) an empty hook does nothing.
struct EventsHandlerHooks {
    static EventsHandlerHooks& shared();

    // GridController::closeGrid.
    std::function<void()> closeGrid;
    // AddActionMenuController::popupMenu: the grid's add-action menu; the grid stays open.
    std::function<void()> popupAddActionMenu;
    // SplashScreenController::gotoSlide: the welcome window at that slide.
    std::function<void(int slide)> gotoWelcomeSlide;
    // StashlineController::setLastDragFromWithinQuorvane.
    std::function<void(bool fromWithinQuorvane)> setLastDragFromWithinQuorvane;
    // StashlineController::addItemsFromPasteboard:stashLineId: (StashlineBaseActionId makes a new shelf).
    std::function<void(const PasteboardData& pasteboard, qint64 stashLineId)> addStashlineItemsFromPasteboard;
    // StashlineController::openItem: opens a shelf's items and closes the grid.
    std::function<void(qint64 stashLineId)> openStashlineItem;
    // StashlineController::lastStashlineIdDraggedFrom: the shelf whose items are being dragged out.
    std::function<qint64()> lastStashlineIdDraggedFrom;
    // SharingServiceActions::shareItems:withAction:; the hook keeps the sharing object until it reports.
    std::function<void(const QStringList& items, const GridActionPtr& gridAction)> shareItems;
    // SharingServiceActions::handleClickWithAction:
    std::function<void(const GridActionPtr& gridAction)> handleSharingClick;

    // Each entry with its name, so that a test can check that the program sets every one.
    template <typename Visit> void forEachEntry(Visit&& visit) const
    {
        visit("closeGrid", closeGrid);
        visit("popupAddActionMenu", popupAddActionMenu);
        visit("gotoWelcomeSlide", gotoWelcomeSlide);
        visit("setLastDragFromWithinQuorvane", setLastDragFromWithinQuorvane);
        visit("addStashlineItemsFromPasteboard", addStashlineItemsFromPasteboard);
        visit("openStashlineItem", openStashlineItem);
        visit("lastStashlineIdDraggedFrom", lastStashlineIdDraggedFrom);
        visit("shareItems", shareItems);
        visit("handleSharingClick", handleSharingClick);
    }

    // Each call runs the hook when it is set.
    void callCloseGrid() const;
    void callPopupAddActionMenu() const;
    void callGotoWelcomeSlide(int slide) const;
    void callSetLastDragFromWithinQuorvane(bool fromWithinQuorvane) const;
    void callAddStashlineItemsFromPasteboard(const PasteboardData& pasteboard, qint64 stashLineId) const;
    void callOpenStashlineItem(qint64 stashLineId) const;
    // 0 when no shelf is being dragged from.
    qint64 callLastStashlineIdDraggedFrom() const;
    void callShareItems(const QStringList& items, const GridActionPtr& gridAction) const;
    void callHandleSharingClick(const GridActionPtr& gridAction) const;
};
