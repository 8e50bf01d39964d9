#pragma once

#include <QtGlobal>

#include <functional>

// Calls from grid actions up into the grid, beside ActionLibraryHooks (which carries the grid
// rebuild). The grid fills them in when it is made; until then an empty hook does nothing.
struct GridHooks {
    // GridController::saveGridActionPositions: stores every tile's place as its position.
    std::function<void()> saveGridActionPositions;
    // GridLayout::redisplayActionLayers: redraws every tile.
    std::function<void()> redisplayActionLayers;
    // StashlineController::removeItems:removeTempFiles:
    std::function<void(qint64 id, bool removeTempFiles)> removeStashlineItems;

    // Each entry with its name, so that a test can check that the program sets every one.
    template <typename Visit> void forEachEntry(Visit&& visit) const
    {
        visit("saveGridActionPositions", saveGridActionPositions);
        visit("redisplayActionLayers", redisplayActionLayers);
        visit("removeStashlineItems", removeStashlineItems);
    }

    static GridHooks& shared();

    // Each call runs the hook when it is set.
    void callSaveGridActionPositions() const;
    void callRedisplayActionLayers() const;
    void callRemoveStashlineItems(qint64 id, bool removeTempFiles) const;
};
