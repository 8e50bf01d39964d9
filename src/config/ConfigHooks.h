#pragma once

#include "ActionFile.h"
#include "GridAction.h"

#include <QString>

#include <functional>

// Calls from the configuration windows into parts made elsewhere: the Develop Action window and
// the catalogue's update check. Those parts fill them in; an empty hook does nothing.
struct ConfigHooks {
    static ConfigHooks& shared();

    // ActionUpdatesController::checkForUpdatesForActionFile: with the window's grid action and mode;
    // it may install a newer version and open a configuration window again in the same mode.
    std::function<void(const GridActionPtr& gridAction, qint64 configType, const ActionFilePtr& actionFile)>
        checkForActionUpdate;
    // DevelopActionController::developActionWithName: opens the Develop Action window.
    std::function<void(const QString& name)> developActionWithName;

    // Each entry with its name, so that a test can check that the program sets every one.
    template <typename Visit> void forEachEntry(Visit&& visit) const
    {
        visit("checkForActionUpdate", checkForActionUpdate);
        visit("developActionWithName", developActionWithName);
    }

    // Each call runs the hook when it is set.
    void callCheckForActionUpdate(const GridActionPtr& gridAction, qint64 configType,
                                  const ActionFilePtr& actionFile) const;
    void callDevelopActionWithName(const QString& name) const;
};
