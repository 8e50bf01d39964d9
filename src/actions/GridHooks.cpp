/*
 * Hands out one program-wide set of callbacks and forwards each call straight to its callback on
 * the caller's thread.
 */
#include "GridHooks.h"

GridHooks& GridHooks::shared()
{
    static GridHooks hooks;
    return hooks;
}

void GridHooks::callSaveGridActionPositions() const
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (saveGridActionPositions)
        saveGridActionPositions();
}

void GridHooks::callRedisplayActionLayers() const
{
    if (redisplayActionLayers)
        redisplayActionLayers();
}

void GridHooks::callRemoveStashlineItems(qint64 id, bool removeTempFiles) const
{
    if (removeStashlineItems)
        removeStashlineItems(id, removeTempFiles);
}
