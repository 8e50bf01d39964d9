/*
 * Forwards action files to one shared hook that other code sets.
 */
#include "InstallerHooks.h"

InstallerHooks& InstallerHooks::shared()
{
    static InstallerHooks hooks;
    return hooks;
}

void InstallerHooks::callAddAction(const ActionFilePtr& actionFile) const
{
    if (addAction)
        addAction(actionFile);
}
