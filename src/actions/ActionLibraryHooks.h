#pragma once

#include "ActionFile.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>

// What the action library needs from the layers above it (grid, preferences, sharing actions,
// grid database). The program fills these at start-up; an empty hook does nothing (or answers
// nothing), so the library builds and runs on its own.
struct ActionLibraryHooks {
    static ActionLibraryHooks& shared();

    // Brings the program to the front before a modal alert.
    std::function<void()> activateApplication;
    // Opens the preferences window at a pane ("User Actions").
    std::function<void(const QString& viewIdentifier)> showPrefsWithViewIdentifier;
    // Rebuilds the grid (GridController::prepareGrid).
    std::function<void()> prepareGrid;
    // The built-in sharing actions, appended to every scan.
    std::function<QList<ActionFilePtr>()> sharingServiceActionFiles;
    // The icon of a sharing action's service.
    std::function<QImage(const QString& actionName)> sharingServiceIcon;
    // Whether the grid already holds a grid action of this type in the "Actions" category.
    std::function<bool(const QString& type)> hasAddedActionWithType;

    // Each entry with its name, so that a test can check that the program sets every one.
    template <typename Visit> void forEachEntry(Visit&& visit) const
    {
        visit("activateApplication", activateApplication);
        visit("showPrefsWithViewIdentifier", showPrefsWithViewIdentifier);
        visit("prepareGrid", prepareGrid);
        visit("sharingServiceActionFiles", sharingServiceActionFiles);
        visit("sharingServiceIcon", sharingServiceIcon);
        visit("hasAddedActionWithType", hasAddedActionWithType);
    }

    // Callers use these, so that an unset hook is harmless.
    void activate() const;
    void showPreferences(const QString& viewIdentifier) const;
    void rebuildGrid() const;
};
