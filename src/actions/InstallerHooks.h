#pragma once

#include "ActionFile.h"

#include <functional>

// Calls from the installer up into the configuration code. An empty hook does nothing.
struct InstallerHooks {
    static InstallerHooks& shared();

    // AddActionController::addAction: adds the action to the grid or opens its configuration.
    std::function<void(const ActionFilePtr& actionFile)> addAction;

    void callAddAction(const ActionFilePtr& actionFile) const;
};
