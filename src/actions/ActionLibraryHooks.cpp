/*
 * Runs the hooks through one shared instance, testing each std::function before the call, since
 * calling an empty one would throw std::bad_function_call.
 */
#include "ActionLibraryHooks.h"

ActionLibraryHooks& ActionLibraryHooks::shared()
{
    static ActionLibraryHooks hooks;
    return hooks;
}

void ActionLibraryHooks::activate() const
{
    if (activateApplication)
        activateApplication();
}

void ActionLibraryHooks::showPreferences(const QString& viewIdentifier) const
{
    if (showPrefsWithViewIdentifier)
        showPrefsWithViewIdentifier(viewIdentifier);
}

void ActionLibraryHooks::rebuildGrid() const
{
    if (prepareGrid)
        prepareGrid();
}
