#include "MainInterface.h"

#include "AppDelegate.h"
#include "DebugConsoleController.h"
#include "DownloadProgressWindowController.h"

#include "ActionFilesController.h"
#include "ActionLibraryHooks.h"
#include "EventsHandlerHooks.h"
#include "EventsView.h"
#include "GridController.h"
#include "GridDatabase.h"
#include "GridLayout.h"
#include "Scheduler.h"
#include "ScreenTopDragWindowController.h"
#include "StatusItem.h"

#include <QDir>

MainInterface::MainInterface()
    : m_gridController(std::make_unique<GridController>()), m_statusItem(std::make_unique<StatusItem>()),
      m_screenTopDragWindowController(std::make_unique<ScreenTopDragWindowController>()),
      m_appDelegate(std::make_unique<AppDelegate>())
{
    fillHooks();
    // The strip at the top of the screen shows while another program drags; it opens the grid.
    m_screenTopDragWindowController->addMouseDraggedEventMonitor();
    m_screenTopDragWindowController->setupScreenTopDragWindow();
    // Drops on the grid reach the task engine through the view over it; the events window keeps it.
    m_gridController->setEventsView(new EventsView);
    // The item shows in the tray (or its own window) at once; the grid hangs under it.
    m_statusItem->awakeFromNib();
    m_gridController->setStatusItem(m_statusItem.get());
    connect(m_statusItem.get(), &StatusItem::clicked, this, &MainInterface::statusItemClicked);
}

MainInterface::~MainInterface()
{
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

    AppDelegate::Hooks hooks;
    hooks.prepareGrid = [grid] { grid->prepareGrid(); };
    hooks.toggleGrid = [grid] { grid->toggleGrid(); };
    // The welcome window comes later; the launch still closes the grid as it would.
    hooks.showSplashScreen = [grid] { grid->closeGrid(); };
    hooks.addActionBundlesOrScripts = [](const QStringList& paths) {
        ActionFilesController::sharedActionFilesController().addActionBundlesOrScripts(paths);
    };
    m_appDelegate->setHooks(std::move(hooks));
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

void MainInterface::handle(const QStringList& arguments)
{
    // Paths arrive absolute, so the folder they are read against does not matter.
    m_appDelegate->handleLaunchArguments(arguments, QDir::currentPath());
}
