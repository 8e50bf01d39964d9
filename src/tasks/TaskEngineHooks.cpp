/*
 * Guards each call into the rest of the program with a test that the hook is set, since calling an
 * empty std::function throws std::bad_function_call.
 */
#include "TaskEngineHooks.h"

TaskEngineHooks& TaskEngineHooks::shared()
{
    // Built on the first call, so code that runs during static initialisation can already reach
    // it.
    static TaskEngineHooks hooks;
    return hooks;
}

void TaskEngineHooks::callShowEditWindowForAction(const GridActionPtr& gridAction) const
{
    if (showEditWindowForAction)
        showEditWindowForAction(gridAction);
}

void TaskEngineHooks::callSetProgressAreaHeight(double height) const
{
    if (setProgressAreaHeight)
        setProgressAreaHeight(height);
}

void TaskEngineHooks::callAddRecentlySharedItem(const QVariantMap& record) const
{
    if (addRecentlySharedItem)
        addRecentlySharedItem(record);
}

void TaskEngineHooks::callAddStashlineItems(const std::optional<QStringList>& paths) const
{
    if (addStashlineItems)
        addStashlineItems(paths);
}

void TaskEngineHooks::callCloseGridWithoutSlowAnimation() const
{
    if (closeGridWithoutSlowAnimation)
        closeGridWithoutSlowAnimation();
}
