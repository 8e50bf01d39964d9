/*
 * Builds a tile's context menu from the grid action the tile holds at that moment, and runs the
 * chosen item on that action. showMenu() calls buildMenu(), which replaces the previous QMenu,
 * stores the action in m_gridAction and connects the items to member functions that read it later.
 * The tile owns its GridActionMenu through a stored value while the menu holds the tile weakly, so
 * the two form no ownership cycle. Edit windows go to one shared keeper instead, because they must
 * outlive the menu and its tile.
 */
#include "GridActionMenu.h"

#include "ActionFileParser.h"
#include "ActionLayer.h"
#include "EventsView.h"
#include "GridController.h"
#include "NotificationCenter.h"
#include "SpecialGridActions.h"
#include "StashlineController.h"
#include "VisibleNames.h"
#include "Workspace.h"

#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

// Lets the shared pointer travel in a QVariant, which is how menuForTile() stores it on the tile.
Q_DECLARE_METATYPE(std::shared_ptr<GridActionMenu>)

namespace {
const QString MenuKey = QStringLiteral("actionMenu");

// Keeps the edit windows that tile menus opened until each one reports that it has finished.
class ConfigKeeper : public QObject {
public:
    static ConfigKeeper& shared()
    {
        // Created at first use and not deleted, so no destructor runs during static destruction at
        // exit.
        static ConfigKeeper* keeper = new ConfigKeeper;
        return *keeper;
    }
    void keep(QObject* controller)
    {
        // Null means that no window opened. A controller is listed once, since configFinished()
        // removes a single entry.
        if (controller && !m_kept.contains(controller))
            m_kept.append(controller);
    }
    QList<QObject*> kept() const
    {
        QList<QObject*> list;
        // A controller destroyed elsewhere has turned its QPointer null and is left out of the
        // answer.
        for (const QPointer<QObject>& controller : m_kept) {
            if (controller)
                list.append(controller);
        }
        return list;
    }

private:
    ConfigKeeper()
    {
        NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("QVActionConfigFinished"), nullptr,
                                                        [this](const Notification& n) { configFinished(n); });
    }
    void configFinished(const Notification& notification)
    {
        // Matches by address, so the end of one edit window leaves the others kept. The deletion
        // is deferred because the notification may come from the controller's own code, still on
        // the call stack.
        for (qsizetype i = 0; i < m_kept.size(); ++i) {
            QObject* controller = m_kept.at(i);
            if (controller && controller == notification.object) {
                m_kept.removeAt(i);
                controller->deleteLater();
                return;
            }
        }
    }

    QList<QPointer<QObject>> m_kept;
};

bool isStashlineType(const GridActionPtr& action)
{
    // Dereferences the action, so callers rule out null first.
    return action->type() == StashlineActionType;
}
} // namespace

GridActionMenu::Hooks& GridActionMenu::hooks()
{
    static Hooks hooks;
    return hooks;
}

GridActionMenu::GridActionMenu() = default;

GridActionMenu::~GridActionMenu()
{
    // The menu may be the one whose item is running now.
    if (m_actionMenu)
        m_actionMenu->deleteLater();
}

std::shared_ptr<GridActionMenu> GridActionMenu::menuForTile(const std::shared_ptr<ActionLayer>& tile)
{
    if (!tile)
        return nullptr;
    // A tile without a stored menu yields a null pointer here, and its menu is made on first
    // request. Later requests get the same object back.
    auto menu = tile->value(MenuKey).value<std::shared_ptr<GridActionMenu>>();
    if (!menu) {
        menu = std::make_shared<GridActionMenu>();
        tile->setValue(MenuKey, QVariant::fromValue(menu));
    }
    // Must be set before buildMenu(), which reaches the tile through this weak pointer and answers
    // false without it.
    menu->setActionLayer(tile);
    return menu;
}

QList<QObject*> GridActionMenu::keptActionConfigControllers()
{
    return ConfigKeeper::shared().kept();
}

void GridActionMenu::addMenuItem(const QString& title, void (GridActionMenu::*action)())
{
    // The QMenu owns the item, so the item and its connection go when the menu is replaced.
    // Without an action the item is a plain message and stays disabled.
    QAction* item = m_actionMenu->addAction(VisibleNames::menuText(title));
    if (action)
        connect(item, &QAction::triggered, this, action);
    else
        item->setEnabled(false);
}

bool GridActionMenu::buildMenu()
{
    // The action is looked up afresh: its file may have changed since the grid was built.
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    const std::shared_ptr<ActionLayer> tile = m_actionLayer.lock();
    m_gridAction = tile ? tile->gridAction() : nullptr;
    const GridActionPtr g = m_gridAction;
    if (!g || g->aId() == AddToGridActionId)
        return false;

    const bool shelfType = isStashlineType(g);
    const qint64 id = g->aId();
    // The base id marks the empty Stash Line tile; a Stash Line action with another id is a shelf.
    const bool emptyStashline = shelfType && id == StashlineBaseActionId;
    const bool shelf = shelfType && !emptyStashline;
    // Stays null for both kinds of Stash Line tile, so the later tests of actionFile also keep the
    // script items away from them.
    const ActionFilePtr actionFile = shelfType ? nullptr : g->actionFile();
    const bool pathMissing = !shelfType && g->isReferencedPathMissing();
    StashlineController& stashline = StashlineController::sharedStashlineController();

    if (m_actionMenu)
        m_actionMenu->deleteLater();
    // Has no parent widget: the next buildMenu() or the destructor disposes of it.
    m_actionMenu = new QMenu;
    m_actionMenu->setObjectName(QStringLiteral("TileMenu"));
    m_actionMenu->setWindowTitle(QStringLiteral("Tile Menu"));
    // Qt may hide the menu before it triggers the chosen item, so menuDidClose() must leave
    // m_gridAction alone.
    connect(m_actionMenu, &QMenu::aboutToHide, this, &GridActionMenu::menuDidClose);

    const bool invalidMetadata = actionFile && actionFile->metaValidationFailed();
    if (!shelfType && (!actionFile || pathMissing || invalidMetadata)) {
        if (!actionFile)
            addMenuItem(QStringLiteral("Action file not found"));
        if (pathMissing) {
            // A path ending in "notes.desktop" gives "Chosen application 'notes' not found", one
            // ending in "Papers" gives "Chosen folder 'Papers' not found".
            const QFileInfo chosen(g->extraVariables().value(QStringLiteral("path")).toString());
            // Applications are desktop entries.
            const QString what = chosen.suffix() == QLatin1String("desktop")
                                     ? QStringLiteral("application '%1'").arg(chosen.completeBaseName())
                                     : QStringLiteral("folder '%1'").arg(chosen.fileName());
            addMenuItem(QStringLiteral("Chosen %1 not found").arg(what));
        }
        if (invalidMetadata) {
            // The error text is taken to end with a newline, so the last piece is empty and
            // dropped: "a\nb\n" splits into three pieces, keeps two and gets the plural title,
            // while "a\n" keeps one and gets the singular.
            QStringList lines = actionFile->metaValidationErrors().split(QLatin1Char('\n'));
            lines.removeLast();
            addMenuItem(QStringLiteral("Metadata Validation Error%1").arg(lines.size() < 2 ? "" : "s"));
            for (const QString& line : std::as_const(lines))
                addMenuItem(line);
        }
        m_actionMenu->addSeparator();
    }

    if (shelf) {
        const QString plural = stashline.numItemsAtStashlineWithaId(id) >= 2 ? QStringLiteral("s") : QString();
        if (stashline.isStashlineLockedWithaId(id))
            addMenuItem(QStringLiteral("Unlock Item") + plural, &GridActionMenu::unlockStashlineItems);
        else
            addMenuItem(QStringLiteral("Lock Item") + plural, &GridActionMenu::lockStashlineItems);
    }
    // Offered even when the disabled lines above report a missing action file or path.
    if (!shelfType)
        addMenuItem(QStringLiteral("Edit"), &GridActionMenu::edit);
    // The count includes the empty tile itself.
    if (emptyStashline && stashline.numStashlines() > 1)
        addMenuItem(QStringLiteral("Clear Stash Lines"), &GridActionMenu::removeStashlines);
    const bool chosenItemShows =
        !pathMissing && actionFile && (g->isFolderOrApp() || actionFile->useSelectedItemNameAndIcon());
    if (chosenItemShows || shelf)
        addMenuItem(QStringLiteral("Show in File Manager"), &GridActionMenu::showInFinder);
    // Only a user script can be edited in place; other scripts are offered as a copy.
    if (actionFile && !actionFile->isSharingService()) {
        m_actionMenu->addSeparator();
        if (actionFile->isUserScript())
            addMenuItem(QStringLiteral("Edit Script"), &GridActionMenu::editScript);
        addMenuItem(QStringLiteral("Copy and Edit Script"), &GridActionMenu::copyAndEditScript);
    }
    // The empty Stash Line tile can't be removed. With no shelves beside it, it gets no items at
    // all, a case showMenu() handles.
    if (id != StashlineBaseActionId) {
        m_actionMenu->addSeparator();
        addMenuItem(QStringLiteral("Remove"), &GridActionMenu::remove);
    }
    return true;
}

void GridActionMenu::showMenu()
{
    if (!buildMenu())
        return;
    // An empty popup would be invisible and still take the next click or key.
    if (m_actionMenu->actions().isEmpty()) {
        // A menu that was not shown sends no aboutToHide, so the tile is unlit by hand.
        menuDidClose();
        return;
    }
    // Returns at once; the chosen item runs later from the event loop.
    m_actionMenu->popup(QCursor::pos());
    // Above the grid's windows, which stay on top.
    m_actionMenu->raise();
}

void GridActionMenu::menuDidClose()
{
    // The right-clicked tile goes dark again.
    GridController* grid = GridController::getGridController();
    if (auto* view = grid ? qobject_cast<EventsView*>(grid->eventsView()) : nullptr)
        view->unhighlightLastActiveLayer();
}

void GridActionMenu::closeGrid()
{
    if (GridController* grid = GridController::getGridController())
        grid->closeGrid();
}

// The items below may rebuild the grid, which can take this menu with its tile: each reads what it
// needs first and touches nothing of its own afterwards.

void GridActionMenu::lockStashlineItems()
{
    if (m_gridAction)
        StashlineController::sharedStashlineController().setStashlineLockingWithaId(m_gridAction->aId(), true);
}

void GridActionMenu::unlockStashlineItems()
{
    if (m_gridAction)
        StashlineController::sharedStashlineController().setStashlineLockingWithaId(m_gridAction->aId(), false);
}

void GridActionMenu::edit()
{
    // The local copy keeps the action alive even if this menu goes while the window opens.
    // closeGrid() is static, so it needs nothing of this object either.
    const GridActionPtr g = m_gridAction;
    if (!g)
        return;
    if (const auto& show = hooks().showEditWindowForAction)
        ConfigKeeper::shared().keep(show(g));
    closeGrid();
}

void GridActionMenu::removeStashlines()
{
    StashlineController::sharedStashlineController().removeStashlines();
}

void GridActionMenu::showInFinder()
{
    const GridActionPtr g = m_gridAction;
    if (!g)
        return;
    if (isStashlineType(g)) {
        StashlineController::sharedStashlineController().showInFinder(g->aId());
    } else {
        const QString path = g->extraVariables().value(QStringLiteral("path")).toString();
        Workspace::revealFiles({QUrl::fromLocalFile(path)});
    }
    closeGrid();
}

void GridActionMenu::editScript()
{
    const GridActionPtr g = m_gridAction;
    if (!g)
        return;
    if (const ActionFilePtr actionFile = g->actionFile())
        actionFile->editScript();
    closeGrid();
}

void GridActionMenu::copyAndEditScript()
{
    const GridActionPtr g = m_gridAction;
    if (!g)
        return;
    const ActionFilePtr actionFile = g->actionFile();
    // An empty hook or a missing action file skips only the develop window; the grid closes in
    // each case.
    if (const auto& develop = hooks().developActionByCopyingAction; develop && actionFile)
        develop(actionFile, g);
    closeGrid();
}

void GridActionMenu::remove()
{
    // The locked pointer keeps the tile, and this menu stored on it, alive until its remove()
    // returns.
    if (const std::shared_ptr<ActionLayer> tile = m_actionLayer.lock())
        tile->remove();
}
