/*
 * Forwards each call to the matching std::function when one is set. Calling an empty std::function
 * would throw, so callers go through these wrappers and need no test of their own.
 */
#include "EventsHandlerHooks.h"

EventsHandlerHooks& EventsHandlerHooks::shared()
{
    // Made on first use; the parts that fill in the hooks and the handlers that call them thus
    // work on the same object.
    static EventsHandlerHooks hooks;
    return hooks;
}

void EventsHandlerHooks::callCloseGrid() const
{
    if (closeGrid)
        closeGrid();
}

void EventsHandlerHooks::callPopupAddActionMenu() const
{
    if (popupAddActionMenu)
        popupAddActionMenu();
}

void EventsHandlerHooks::callGotoWelcomeSlide(int slide) const
{
    if (gotoWelcomeSlide)
        gotoWelcomeSlide(slide);
}

void EventsHandlerHooks::callSetLastDragFromWithinQuorvane(bool fromWithinQuorvane) const
{
    if (setLastDragFromWithinQuorvane)
        setLastDragFromWithinQuorvane(fromWithinQuorvane);
}

void EventsHandlerHooks::callAddStashlineItemsFromPasteboard(const PasteboardData& pasteboard, qint64 stashLineId) const
{
    if (addStashlineItemsFromPasteboard)
        addStashlineItemsFromPasteboard(pasteboard, stashLineId);
}

void EventsHandlerHooks::callOpenStashlineItem(qint64 stashLineId) const
{
    if (openStashlineItem)
        openStashlineItem(stashLineId);
}

qint64 EventsHandlerHooks::callLastStashlineIdDraggedFrom() const
{
    // An unset hook gives 0, the same answer as when no shelf is being dragged from.
    return lastStashlineIdDraggedFrom ? lastStashlineIdDraggedFrom() : 0;
}

void EventsHandlerHooks::callShareItems(const QStringList& items, const GridActionPtr& gridAction) const
{
    if (shareItems)
        shareItems(items, gridAction);
}

void EventsHandlerHooks::callHandleSharingClick(const GridActionPtr& gridAction) const
{
    if (handleSharingClick)
        handleSharingClick(gridAction);
}
