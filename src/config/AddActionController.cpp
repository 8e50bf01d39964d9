/*
 * Turns an action file into a grid tile by one of three routes: directly, through a folder or
 * application chooser, or through a configuration window. addAction picks the route, and both
 * chooser routes end in handlePanelCompletion, which makes the tile from the chosen path. Windows
 * of the third route stay in a list until a "QVActionConfigFinished" notification carries one of
 * them as its object. Alerts and the closing of the grid go through the scheduler, so addAction
 * does not wait for them.
 */
#include "AddActionController.h"

#include "ActionConfigController.h"
#include "ActionFileParser.h"
#include "ActionLibraryHooks.h"
#include "Alert.h"
#include "GridAction.h"
#include "GridController.h"
#include "GridDatabase.h"
#include "NotificationCenter.h"
#include "OpenPanel.h"
#include "Scheduler.h"
#include "VisibleNames.h"

#include <QDir>

namespace {
// The alert runs from the scheduler after AlertDelay, once the caller has returned. Both strings
// are captured by value because the caller's are temporaries.
void showLaterAlert(const QString& title, const QString& text, QObject* context)
{
    Scheduler::shared().callAfter(
        AddActionController::AlertDelay,
        [title, text] {
            ActionLibraryHooks::shared().activate();
            Alert alert;
            alert.style = Alert::Style::Critical;
            alert.title = title;
            alert.text = text;
            alert.buttons = {QStringLiteral("OK")};
            alert.run();
        },
        context);
}
} // namespace

AddActionController& AddActionController::sharedAddActionController()
{
    // A static pointer rather than a static object: its destructor does not run at program exit.
    static AddActionController* shared = new AddActionController;
    return *shared;
}

AddActionController::AddActionController()
{
    // No object filter is given, so configFinished has to match the sender itself. The lambda
    // holds this, which is why the destructor must remove the observer.
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("QVActionConfigFinished"), nullptr,
                                                    [this](const Notification& n) { configFinished(n); });
}

AddActionController::~AddActionController()
{
    // Deregistering comes first, so that nothing posted while the windows are destroyed can change
    // the list during the loop. A window already gone reads as null, and deleting null does
    // nothing.
    NotificationCenter::defaultCenter().removeObserver(this);
    for (const QPointer<ActionConfigController>& controller : std::as_const(m_actionConfigControllers))
        delete controller.data();
}

QList<ActionConfigController*> AddActionController::actionConfigControllers() const
{
    QList<ActionConfigController*> kept;
    for (const QPointer<ActionConfigController>& controller : m_actionConfigControllers) {
        if (controller)
            kept << controller;
    }
    return kept;
}

void AddActionController::addAction(const ActionFilePtr& actionFile)
{
    // The cache is dropped before any check, so the action list is read anew even after a missing
    // or invalid action.
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    if (!actionFile) {
        showLaterAlert(QStringLiteral("Action could not be found. Try reinstalling it."), QString(), this);
        return;
    }
    if (actionFile->metaValidationFailed()) {
        showLaterAlert(QStringLiteral("Invalid Action Meta Data"),
                       QStringLiteral("This action contains invalid or missing meta data. The following problems were "
                                      "found:\n\n%1")
                           .arg(actionFile->metaValidationErrors()),
                       this);
        return;
    }
    // The tile goes to the end of its category: with 4 actions there it gets position 4. This
    // route returns before the grid's closing is scheduled below.
    if (actionFile->skipConfig()) {
        GridAction tile;
        tile.setName(actionFile->actionName());
        tile.setServicesKey(GridAction::defaultServicesKeyForName(tile.name()));
        tile.setIcon(actionFile->icon());
        tile.setType(actionFile->actionName());
        tile.setPosition(GridDatabase::sharedGridDatabase().getNumActionsForCategoryId(ActionsCategoryId));
        tile.setCategory(ActionsCategoryId);
        tile.setUsingDefaultIcon(true);
        tile.create();
        return;
    }
    const QString nib = actionFile->optionsNib();
    if (nib == QStringLiteral("ChooseFolder")) {
        createActionWithFolder(actionFile);
    } else if (nib == QStringLiteral("ChooseApplication")) {
        createActionWithApplication(actionFile);
    } else {
        auto* controller = new ActionConfigController;
        // The entry must be in the list for configFinished to find the window later. The type and
        // action file are set before the window is shown.
        m_actionConfigControllers.append(controller);
        controller->setConfigType(ActionConfigController::ConfigTypeAdd);
        controller->setActionFile(actionFile);
        controller->showWindow();
    }
    // The choosers have already returned here, so the grid is closed after a cancelled choice too.
    // It is looked up when the call runs, since it may be gone by then.
    Scheduler::shared().callAfter(
        0,
        [] {
            if (GridController* grid = GridController::getGridController())
                grid->closeGrid();
        },
        this);
}

void AddActionController::createActionWithFolder(const ActionFilePtr& actionFile)
{
    OpenPanel panel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = true;
    panel.title = QStringLiteral("Choose Folder");
    // Only the displayed name is put on one line; the action file passed on is unchanged.
    panel.message = QStringLiteral("Choose a destination folder for the %1 action to use.")
                        .arg(VisibleNames::oneLine(actionFile->actionName()));
    panel.directory = QDir::homePath();
    handlePanelCompletion(panel, actionFile);
}

void AddActionController::createActionWithApplication(const ActionFilePtr& actionFile)
{
    OpenPanel panel;
    panel.allowedFileTypes = {QStringLiteral("desktop")};
    panel.directory = ApplicationsFolder;
    panel.title = QStringLiteral("Choose Application");
    panel.message = QStringLiteral("Choose an Application for the action to use.");
    handlePanelCompletion(panel, actionFile);
}

void AddActionController::handlePanelCompletion(const OpenPanel& panel, const ActionFilePtr& actionFile)
{
    ActionLibraryHooks::shared().activate();
    // A cancelled or empty choice makes no tile, and of several paths only the first is used. A
    // null result from initWithPath also ends here without a tile.
    const std::optional<QStringList> chosen = panel.run();
    if (!chosen || chosen->isEmpty())
        return;
    if (const GridActionPtr tile = GridAction::initWithPath(chosen->first(), actionFile))
        tile->create();
}

void AddActionController::configFinished(const Notification& notification)
{
    for (qsizetype i = 0; i < m_actionConfigControllers.size(); ++i) {
        ActionConfigController* controller = m_actionConfigControllers.at(i);
        // The null test keeps a notification without an object from matching an entry whose window
        // is already gone.
        if (controller && notification.object == controller) {
            m_actionConfigControllers.removeAt(i);
            // The window may be the one posting this notification, with its own code still on the
            // stack, so it is deleted from the event loop.
            controller->deleteLater();
            return;
        }
    }
}
