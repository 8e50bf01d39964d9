#include "MainInterface.h"

#include "AppDelegate.h"
#include "DebugConsoleController.h"
#include "DownloadProgressWindowController.h"

#include "ActionFilesController.h"
#include "ActionLibraryHooks.h"
#include "EventsHandlerHooks.h"
#include "EventsView.h"
#include "GridController.h"
#include "GridControllerHooks.h"
#include "CALayerButton.h"
#include "GridDatabase.h"
#include "GridLayout.h"
#include "RecentlySharedController.h"
#include "ServiceHandler.h"
#include "SharingServiceActions.h"
#include "Scheduler.h"
#include "StatusItem.h"
#include "TaskEngineHooks.h"
#include "TasksController.h"

#include <QDir>

MainInterface::MainInterface()
    : m_gridController(std::make_unique<GridController>()), m_statusItem(std::make_unique<StatusItem>()),
      m_appDelegate(std::make_unique<AppDelegate>())
{
    fillHooks();
    // Drops on the grid reach the task engine through the view over it; the events window keeps it.
    m_gridController->setEventsView(new EventsView);
    // The item shows in the tray (or its own window) at once; the grid hangs under it.
    m_statusItem->awakeFromNib();
    m_gridController->setStatusItem(m_statusItem.get());
    connect(m_statusItem.get(), &StatusItem::clicked, this, &MainInterface::statusItemClicked);
}

MainInterface::~MainInterface()
{
    clearBuiltinHooks();
    EventsHandlerHooks::shared().closeGrid = nullptr;
    EventsView::specialActionsHooks() = EventsView::SpecialActionsHooks();
    m_gridController->setStatusItem(nullptr);
}

void MainInterface::fillHooks()
{
    ActionLibraryHooks& library = ActionLibraryHooks::shared();
    library.hasAddedActionWithType = [](const QString& type) {
        return GridDatabase::sharedGridDatabase().hasAddedActionWithType(type);
    };

    DownloadProgressWindowController::registerFactory();
    // Made now, so that the log of every task is there when the console is first shown.
    DebugConsoleController::sharedDebugConsoleController();

    GridController* grid = m_gridController.get();
    EventsHandlerHooks::shared().closeGrid = [grid] { grid->closeGrid(); };
    // The events view's hover over the section toggle plays the layout's chevrons and opens it.
    EventsView::SpecialActionsHooks& section = EventsView::specialActionsHooks();
    section.animateChevrons = [grid] {
        if (GridLayout* layout = grid->gridLayout())
            layout->animateChevrons();
    };
    section.stopAnimatingChevrons = [grid] {
        if (GridLayout* layout = grid->gridLayout())
            layout->stopAnimatingChevrons();
    };
    section.toggleSpecialActionsSection = [grid] { grid->toggleSpecialActionsSection(); };

    fillBuiltinHooks();

    AppDelegate::Hooks hooks;
    hooks.prepareGrid = [grid] { grid->prepareGrid(); };
    hooks.installServiceHandler = [this] { installServiceHandler(); };
    hooks.assignServiceKeys = [this] {
        if (m_serviceHandler)
            m_serviceHandler->assignServiceKeys();
    };
    hooks.toggleGrid = [grid] { grid->toggleGrid(); };
    // The welcome window comes later; the launch still closes the grid as it would.
    hooks.showSplashScreen = [grid] { grid->closeGrid(); };
    hooks.addActionBundlesOrScripts = [](const QStringList& paths) {
        ActionFilesController::sharedActionFilesController().addActionBundlesOrScripts(paths);
    };
    m_appDelegate->setHooks(std::move(hooks));
}

void MainInterface::fillBuiltinHooks()
{
    ActionLibraryHooks& library = ActionLibraryHooks::shared();
    library.sharingServiceActionFiles = [] { return SharingServiceActions::sharingServiceActionFiles(); };
    library.sharingServiceIcon = [](const QString& name) { return SharingServiceActions::iconForActionName(name); };
    EventsHandlerHooks& events = EventsHandlerHooks::shared();
    // Each sharing object deletes itself once its work is done.
    events.shareItems = [](const QStringList& items, const GridActionPtr& gridAction) {
        (new SharingServiceActions)->shareItems(items, gridAction);
    };
    events.handleSharingClick = [](const GridActionPtr& gridAction) {
        (new SharingServiceActions)->handleClickWithAction(gridAction);
    };

    RecentlySharedController& recentlyShared = RecentlySharedController::sharedRecentlySharedController();
    TaskEngineHooks::shared().addRecentlySharedItem = [&recentlyShared](const QVariantMap& record) {
        recentlyShared.addItem(record);
    };
    GridControllerHooks& grid = GridControllerHooks::shared();
    grid.addRecentlySharedMenuButton = [&recentlyShared](const LayerPtr& gridLayer, QWidget* gridView) {
        recentlyShared.setContentView(gridView);
        recentlyShared.addRecentlySharedMenuButton(gridLayer);
    };
    grid.hideRecentlySharedButton = [&recentlyShared] {
        if (const auto& button = recentlyShared.recentlySharedButton())
            button->setHidden(true);
    };
    grid.updateRecentlySharedPopupMenu = [&recentlyShared] { recentlyShared.updatePopupMenu(); };
    // The menu gives the grid's clicks back to the events view when it closes.
    recentlyShared.setMenuDidClose([this] {
        if (auto* view = qobject_cast<EventsView*>(m_gridController->eventsView()))
            view->menuDidClose();
    });
    grid.activatedViaServices = [this] { return m_serviceHandler && m_serviceHandler->activatedViaServices(); };
    grid.servicesPasteboard = [this] { return m_serviceHandler ? m_serviceHandler->pasteboard() : PasteboardData(); };
    grid.activationCompleted = [this] {
        if (m_serviceHandler)
            m_serviceHandler->activationCompleted();
    };
}

void MainInterface::clearBuiltinHooks()
{
    ActionLibraryHooks& library = ActionLibraryHooks::shared();
    library.sharingServiceActionFiles = nullptr;
    library.sharingServiceIcon = nullptr;
    EventsHandlerHooks::shared().shareItems = nullptr;
    EventsHandlerHooks::shared().handleSharingClick = nullptr;
    TaskEngineHooks::shared().addRecentlySharedItem = nullptr;
    GridControllerHooks& grid = GridControllerHooks::shared();
    grid.addRecentlySharedMenuButton = nullptr;
    grid.hideRecentlySharedButton = nullptr;
    grid.updateRecentlySharedPopupMenu = nullptr;
    RecentlySharedController::sharedRecentlySharedController().setMenuDidClose({});
    grid.activatedViaServices = nullptr;
    grid.servicesPasteboard = nullptr;
    grid.activationCompleted = nullptr;
}

void MainInterface::installServiceHandler()
{
    if (m_serviceHandler)
        return;
    m_serviceHandler = std::make_unique<ServiceHandler>();
    // Without the bus the handler still answers the grid: nothing is activated.
    m_serviceHandler->registerOnSessionBus();
}

void MainInterface::applicationDidFinishLaunching(const LaunchArguments& ownArguments)
{
    m_appDelegate->applicationDidFinishLaunching();
    // After the grid has been prepared, which the launch sequence put first.
    Scheduler::shared().callAfter(
        0,
        [this, own = ownArguments.toArguments()] {
            m_launched = true;
            if (!own.isEmpty())
                handle(own);
            const QList<QStringList> pending = std::exchange(m_pendingArguments, {});
            for (const QStringList& arguments : pending)
                handle(arguments);
        },
        this);
}

void MainInterface::argumentsReceived(const QStringList& arguments)
{
    if (!m_launched) {
        m_pendingArguments.append(arguments);
        return;
    }
    handle(arguments);
}

void MainInterface::statusItemClicked()
{
    m_gridController->toggleGrid();
}

void MainInterface::applicationWillTerminate()
{
    TasksController::sharedTasksController().stopAllTasks();
}

void MainInterface::handle(const QStringList& arguments)
{
    // Paths arrive absolute, so the folder they are read against does not matter.
    m_appDelegate->handleLaunchArguments(arguments, QDir::currentPath());
}
