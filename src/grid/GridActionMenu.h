#pragma once

#include "ActionFile.h"
#include "GridAction.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ActionLayer;
struct Notification;

// A tile's context menu, made anew at every opening from the tile's grid action and its action file:
// first what keeps the tile from running, then what may be done with it (lock a shelf, edit, clear
// the Stash Lines, show in the file manager, edit or copy the script, remove). Each tile has its own.
// Main thread only.
class GridActionMenu : public QObject {
    Q_OBJECT
public:
    // The windows of the configuration part, which the grid can't build itself. An empty entry does
    // nothing.
    struct Hooks {
        // Opens the tile's edit window and answers its controller, or null when no window opened.
        std::function<QObject*(const GridActionPtr& gridAction)> showEditWindowForAction;
        // The develop window makes a new action from a copy of this one.
        std::function<void(const ActionFilePtr& actionFile, const GridActionPtr& gridAction)>
            developActionByCopyingAction;

        // Each entry with its name, so that a test can check that the program sets every one.
        template <typename Visit> void forEachEntry(Visit&& visit) const
        {
            visit("showEditWindowForAction", showEditWindowForAction);
            visit("developActionByCopyingAction", developActionByCopyingAction);
        }
    };
    static Hooks& hooks();

    GridActionMenu();
    ~GridActionMenu() override;

    // The menu of a tile, kept on the tile so that it lives and goes with it.
    static std::shared_ptr<GridActionMenu> menuForTile(const std::shared_ptr<ActionLayer>& tile);

    // Builds the menu and pops it up at the pointer; nothing for the "Add to Grid" tile.
    void showMenu();
    // Builds the menu without showing it; false when the tile has none.
    bool buildMenu();

    QMenu* actionMenu() const { return m_actionMenu; }
    std::shared_ptr<ActionLayer> actionLayer() const { return m_actionLayer.lock(); }
    void setActionLayer(const std::shared_ptr<ActionLayer>& tile) { m_actionLayer = tile; }
    const GridActionPtr& gridAction() const { return m_gridAction; }

    // The edit windows opened from tile menus: kept here rather than by their tiles, which a rebuild
    // (started by the window's own save) replaces, until "QVActionConfigFinished" names them.
    static QList<QObject*> keptActionConfigControllers();

    // The items' actions.
    void lockStashlineItems();
    void unlockStashlineItems();
    void edit();
    void removeStashlines();
    void showInFinder();
    void editScript();
    void copyAndEditScript();
    void remove();

private:
    void addMenuItem(const QString& title, void (GridActionMenu::*action)() = nullptr);
    void menuDidClose();
    static void closeGrid();

    QPointer<QMenu> m_actionMenu;
    std::weak_ptr<ActionLayer> m_actionLayer;
    GridActionPtr m_gridAction;
};
