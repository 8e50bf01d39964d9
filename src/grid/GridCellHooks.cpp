/*
 * Guards each call to a hook that may be unset. The tiles share one instance, and each wrapper
 * tests its std::function before calling it, since calling an empty one throws
 * std::bad_function_call. Hooks can be set or cleared at run time, so the test is made anew at
 * each call.
 */
#include "GridCellHooks.h"

#include "PoofEffect.h"

namespace {
constexpr qint64 DefaultIconSize = 64;

// The && keeps an empty function from being called; an unset hook reads as false.
bool ask(const std::function<bool()>& hook)
{
    return hook && hook();
}
} // namespace

GridCellHooks& GridCellHooks::shared()
{
    static GridCellHooks hooks;
    return hooks;
}

qint64 GridCellHooks::callIconSize() const
{
    return iconSize ? iconSize() : DefaultIconSize;
}

bool GridCellHooks::callReorderMode() const
{
    return ask(reorderMode);
}

bool GridCellHooks::callIsAnimatingSpecialActionsToggle() const
{
    return ask(isAnimatingSpecialActionsToggle);
}

bool GridCellHooks::callInGridEditMode() const
{
    return ask(inGridEditMode);
}

bool GridCellHooks::callResizingFromSlider() const
{
    return ask(resizingFromSlider);
}

bool GridCellHooks::callIsActionDeletionInProgress() const
{
    return ask(isActionDeletionInProgress);
}

void GridCellHooks::callSetActionDeletionInProgress(bool inProgress) const
{
    if (setActionDeletionInProgress)
        setActionDeletionInProgress(inProgress);
}

void GridCellHooks::callSetActionMenusDisabled(bool disabled) const
{
    if (setActionMenusDisabled)
        setActionMenusDisabled(disabled);
}

// An empty result has two sources that a caller can't tell apart: the hook is unset, or the hook
// itself gave none.
std::optional<QRectF> GridCellHooks::callMainLayerRectToScreen(const QRectF& rect) const
{
    if (!mainLayerRectToScreen)
        return std::nullopt;
    return mainLayerRectToScreen(rect);
}

bool GridCellHooks::callIsStashlineLocked(qint64 stashlineId) const
{
    return isStashlineLocked && isStashlineLocked(stashlineId);
}

void GridCellHooks::callShowActionMenu(const std::shared_ptr<ActionLayer>& cell) const
{
    if (showActionMenu)
        showActionMenu(cell);
}

void GridCellHooks::callShowPoof(const QPointF& centre, const QSizeF& size) const
{
    if (showPoof)
        showPoof(centre, size);
    else
        PoofEffect::showAt(centre, size);
}
