#pragma once

#include "ActionFile.h"

#include <functional>

// Calls from the installer up into the configuration code. An empty hook does nothing.
struct InstallerHooks {
    static InstallerHooks& shared();

    // AddActionController::addAction: adds the action to the grid or opens its configuration.
    std::function<void(const ActionFilePtr& actionFile)> addAction;

    // Each entry with its name, so that a test can check that the program sets every one.
    template <typename Visit> void forEachEntry(Visit&& visit) const { visit("addAction", addAction); }

    void callAddAction(const ActionFilePtr& actionFile) const;
};
