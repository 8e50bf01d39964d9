/*
 * Holds the one process-wide set of hooks, built on first use, and tests each std::function before
 * calling it, since calling an empty one throws.
 */
#include "ConfigHooks.h"

ConfigHooks& ConfigHooks::shared()
{
    static ConfigHooks hooks;
    return hooks;
}

void ConfigHooks::callCheckForActionUpdate(const GridActionPtr& gridAction, qint64 configType,
                                           const ActionFilePtr& actionFile) const
{
    if (checkForActionUpdate)
        checkForActionUpdate(gridAction, configType, actionFile);
}

void ConfigHooks::callDevelopActionWithName(const QString& name) const
{
    if (developActionWithName)
        developActionWithName(name);
}
