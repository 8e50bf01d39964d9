#include "MainInterface.h"

#include "Icons.h"

#include "AppDelegate.h"
#include "ApplicationQuorvane.h"
#include "DebugConsoleController.h"
#include "DownloadProgressWindowController.h"
#include "HotKeys.h"
#include "PreferencesController.h"
#include "RecordedShortcut.h"
#include "SettingsMenuController.h"
#include "SplashScreenController.h"
#include "ShortcutRecorder.h"
#include "UpdatesController.h"
#include "UserActionsController.h"

#include "ActionConfigController.h"
#include "ActionDownloader.h"
#include "ActionUpdatesController.h"
#include "ActionFilesController.h"
#include "ActionLibraryHooks.h"
#include "AddActionController.h"
#include "AddActionMenuController.h"
#include "CALayerButton.h"
#include "ConfigHooks.h"
#include "DetectMouseChangedScreen.h"
#include "DevelopActionController.h"
#include "EventsHandlerHooks.h"
#include "EventsView.h"
#include "Icons.h"
#include "GridActionMenu.h"
#include "GridCellHooks.h"
#include "GridController.h"
#include "GridDragReorder.h"
#include "GridControllerHooks.h"
#include "GridDatabase.h"
#include "GridLayout.h"
#include "InstallerHooks.h"
#include "OpenRequestHandler.h"
#include "OptionPanels.h"
#include "PoofEffect.h"
#include "RecentlySharedController.h"
#include "ServiceHandler.h"
#include "SettingAddress.h"
#include "SharingServiceActions.h"
#include "Scheduler.h"
#include "ScreenTopDragWindowController.h"
#include "StashlineController.h"
#include "SoftwareUpdater.h"
#include "StatusItem.h"
#include "TaskEngineHooks.h"
#include "TasksController.h"
#include "UrlSchemeRegistration.h"
#include "Workspace.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPointer>

namespace {
// A grid action's edit window, shown; null (and nothing kept) when it refused to open.
ActionConfigController* openEditWindow(const GridActionPtr& gridAction)
{
    auto* controller = new ActionConfigController;
    controller->showEditWindowForAction(gridAction);
    if (controller->isWindowLoaded() && controller->window()->isVisible())
        return controller;
    delete controller;
    return nullptr;
}

// The item shows in the tray (or its own window) at once, before the rest of the program is made.
std::unique_ptr<StatusItem> shownStatusItem()
{
    auto item = std::make_unique<StatusItem>();
    item->awakeFromNib();
    return item;
}
} // namespace

MainInterface::MainInterface()
    : m_statusItem(shownStatusItem()), m_gridController(std::make_unique<GridController>()),
      m_screenTopDragWindowController(std::make_unique<ScreenTopDragWindowController>()),
      m_appDelegate(std::make_unique<AppDelegate>()), m_application(std::make_unique<ApplicationQuorvane>()),
      m_hotKeys(std::make_unique<HotKeys>())
{
    makeSettingsMenu();
    fillHooks();
    // The strip at the screen's edge by the icon shows while another program drags; it opens the grid.
    m_screenTopDragWindowController->addMouseDraggedEventMonitor();
    m_screenTopDragWindowController->setupScreenTopDragWindow();
    // Drops on the grid reach the task engine through the view over it; the events window keeps it.
    auto* eventsView = new EventsView;
    m_gridController->setEventsView(eventsView);
    // The gear menu's closing reaches the view, so that the next click on empty grid space keeps the grid.
    eventsView->watchMenu(m_settingsMenu.get());
    StashlineController::sharedStashlineController().setEventsView(eventsView);
    // Dragging a tile moves it within its category; the view hands its presses to the reorder.
    auto* reorder = new GridDragReorder(eventsView, eventsView);
    EventsView::PressHooks& presses = EventsView::pressHooks();
    presses.reorderMouseDown = [reorder](QMouseEvent* event) { reorder->mouseDown(event); };
    presses.reorderMouseDragged = [reorder](QMouseEvent* event) { reorder->mouseDragged(event); };
    presses.reorderMouseUp = [reorder](QMouseEvent* event) { reorder->mouseUp(event); };
    // The grid hangs under the item.
    m_gridController->setStatusItem(m_statusItem.get());
    // The pointer's screen is read only while the strip shows (with two screens or more).
    DetectMouseChangedScreen* mouseScreen = m_statusItem->mouseScreenWatcher();
    GridControllerHooks::shared().pointerScreenNeeded = [mouseScreen](bool needed) { mouseScreen->setNeeded(needed); };
    connect(m_statusItem.get(), &StatusItem::clicked, m_appDelegate.get(), &AppDelegate::statusItemClicked);
    m_urlSchemeRegistration = std::make_unique<UrlSchemeRegistration>();
}

MainInterface::~MainInterface()
{
    clearBuiltinHooks();
    EventsHandlerHooks::shared().closeGrid = nullptr;
    EventsView::specialActionsHooks() = EventsView::SpecialActionsHooks();
    GridControllerHooks& grid = GridControllerHooks::shared();
    grid.addSettingsMenuButton = nullptr;
    grid.setMinimumGridIconSize = nullptr;
    grid.setGridIconSizeWithoutSideEffects = nullptr;
    grid.toggleGridShortcutModifiers = nullptr;
    grid.pointerScreenNeeded = nullptr;
    ActionLibraryHooks::shared().showPrefsWithViewIdentifier = nullptr;
    m_settingsMenuController.reset();
    StashlineController::sharedStashlineController().clearHooks();
    EventsHandlerHooks::shared().popupAddActionMenu = nullptr;
    EventsView::pressHooks().unhighlightAddActionDropdown = nullptr;
    EventsView::pressHooks().reorderMouseDown = nullptr;
    EventsView::pressHooks().reorderMouseDragged = nullptr;
    EventsView::pressHooks().reorderMouseUp = nullptr;
    GridControllerHooks::shared().addActionMenuButton = nullptr;
    TaskEngineHooks::shared().showEditWindowForAction = nullptr;
    GridCellHooks::shared().showActionMenu = nullptr;
    GridCellHooks::shared().showPoof = nullptr;
    GridActionMenu::hooks() = GridActionMenu::Hooks();
    InstallerHooks::shared().addAction = nullptr;
    ConfigHooks::shared().developActionWithName = nullptr;
    EventsHandlerHooks::shared().gotoWelcomeSlide = nullptr;
    ConfigHooks::shared().checkForActionUpdate = nullptr;
    ActionUpdatesController::sharedActionUpdatesController().setHooks({});
    m_gridController->setStatusItem(nullptr);
}

void MainInterface::makeSettingsMenu()
{
    m_settingsMenu = std::make_unique<QMenu>();
    m_settingsMenu->setObjectName(QStringLiteral("SettingsMenu"));
    // The settings menu controller points these three at itself at each grid rebuild.
    m_settingsMenu->addAction(SettingsMenuController::PreferencesTitle);
    m_settingsMenu->addAction(SettingsMenuController::ReloadActionsTitle);
    m_settingsMenu->addAction(SettingsMenuController::DebugConsoleTitle);
    m_settingsMenu->addSeparator();
    AppDelegate* delegate = m_appDelegate.get();
    m_settingsMenu->addAction(tr("Show Welcome Window"), delegate, &AppDelegate::showSplashScreen);
    m_settingsMenu->addAction(tr("About Quorvane"), delegate, &AppDelegate::showAboutWindow);
    QAction* support = m_settingsMenu->addAction(tr("Contact Support"), delegate, &AppDelegate::contactSupport);
    QAction* documentation = m_settingsMenu->addAction(tr("API Documentation"), delegate, &AppDelegate::showAPIDocs);
    // An item without an address says which setting it needs, rather than closing the grid for nothing.
    m_settingsMenu->setToolTipsVisible(true);
    const auto updateAddressItems = [support, documentation] {
        SettingAddress::enable(support, !AppDelegate::supportMailURL().path().isEmpty(),
                               AppDelegate::SupportEmailAddressKey);
        SettingAddress::enable(documentation, !SettingAddress::webPage(AppDelegate::APIDocumentationURLKey).isEmpty(),
                               AppDelegate::APIDocumentationURLKey);
    };
    updateAddressItems();
    connect(m_settingsMenu.get(), &QMenu::aboutToShow, m_settingsMenu.get(), updateAddressItems);
    m_settingsMenu->addSeparator();
    // A tray program has no other way to be ended by its user.
    m_settingsMenu->addAction(tr("Quit Quorvane"), qApp, &QCoreApplication::quit);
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
    library.showPrefsWithViewIdentifier = [](const QString& label) {
        PreferencesController::sharedPrefsController().showPrefsWithViewIdentifier(label);
    };
    GridControllerHooks& gridHooks = GridControllerHooks::shared();
    gridHooks.addSettingsMenuButton = [this](const LayerPtr& gridLayer, QWidget* gridView) {
        // A new controller for every grid; the former one goes with its button.
        m_settingsMenuController = std::make_unique<SettingsMenuController>();
        m_settingsMenuController->setContentView(gridView);
        m_settingsMenuController->setSettingsMenu(m_settingsMenu.get());
        m_settingsMenuController->addSettingsMenuButton(gridLayer);
    };
    // The grid's opening reads which modifiers the grid shortcut holds down.
    gridHooks.toggleGridShortcutModifiers = [] {
        const std::optional<RecordedShortcut> shortcut =
            RecordedShortcut::fromDefaults(RecordedShortcut::ToggleGridKey);
        return shortcut ? shortcut->qtModifiers() : Qt::KeyboardModifiers();
    };
    gridHooks.setMinimumGridIconSize = [](int minimum) {
        PreferencesController::sharedPrefsController().setMinimumGridIconSize(minimum);
    };
    gridHooks.setGridIconSizeWithoutSideEffects = [](int size) {
        PreferencesController& prefs = PreferencesController::sharedPrefsController();
        prefs.setUpdateGridIconSizeWithoutSideEffects(true);
        prefs.setGridIconSize(size);
    };

    ApplicationQuorvane::Hooks application;
    application.showPrefs = [] { PreferencesController::sharedPrefsController().showPrefs(); };
    application.reloadGridWithFade = [grid] { grid->reloadGridWithFade(); };
    application.showDebugConsole = [] { DebugConsoleController::sharedDebugConsoleController().showDebugConsole(); };
    m_application->setHooks(std::move(application));

    PreferencesController::Hooks prefs;
    AppDelegate* delegate = m_appDelegate.get();
    prefs.toggleLaunchAtLogin = [delegate](bool enabled) { delegate->toggleLaunchAtLogin(enabled); };
    prefs.setupUserActionsPane = [](QWidget* pane) {
        auto* controller = new UserActionsController(pane);
        UserActionsController::Hooks hooks;
        hooks.revealFiles = [](const QList<QUrl>& urls) { Workspace::revealFiles(urls); };
        hooks.developActionByCopyingAction = [](const ActionFilePtr& actionFile, const GridActionPtr& gridAction) {
            DevelopActionController::sharedDevelopActionController().developActionByCopyingAction(actionFile,
                                                                                                  gridAction);
        };
        hooks.checkForActionUpdates = [] {
            ActionUpdatesController::sharedActionUpdatesController().checkForActionUpdates();
        };
        controller->setHooks(std::move(hooks));
    };
    // The pane's controller lives with the pane; the pointer forgets it when the window goes.
    auto updates = std::make_shared<QPointer<UpdatesController>>();
    prefs.setupUpdatesPane = [updates](QWidget* pane) {
        *updates = new UpdatesController(pane, SoftwareUpdater::sharedUpdater());
    };
    prefs.prepareUpdatesPanel = [updates] {
        if (*updates)
            (*updates)->prepareUpdatesPanel();
    };
    HotKeys* hotKeys = m_hotKeys.get();
    prefs.shortcutProblem = [hotKeys] { return hotKeys->problem(); };
    PreferencesController::sharedPrefsController().setHooks(std::move(prefs));
    connect(hotKeys, &HotKeys::registrationChanged, this, [hotKeys] {
        PreferencesController& controller = PreferencesController::sharedPrefsController();
        if (controller.isWindowLoaded())
            controller.toggleGridShortcutView()->setProblem(hotKeys->problem());
    });
    // A hot key never brings the slow-motion animation that holding Shift gives.
    hotKeys->setHandler([grid] {
        grid->setDisableSlowAnimation(true);
        grid->toggleGrid();
        grid->setDisableSlowAnimation(false);
    });
    StashlineController::sharedStashlineController().fillHooks();

    // Every option panel is known before anything asks an action about its panel.
    registerOptionPanels();
    // A new add-action menu with every grid build; the drop-down button and the "Add to Grid" tile
    // pop it up.
    GridControllerHooks::shared().addActionMenuButton = [grid](const LayerPtr& gridLayer, QWidget* gridView) {
        auto menu = std::make_shared<AddActionMenuController>();
        menu->setContentView(gridView);
        grid->setAddActionMenuController(menu);
        menu->addActionMenuButton(gridLayer);
    };
    EventsHandlerHooks::shared().popupAddActionMenu = [grid] {
        if (AddActionMenu* menu = grid->addActionMenuController())
            menu->popupMenu();
    };
    EventsView::pressHooks().unhighlightAddActionDropdown = [grid] {
        if (AddActionMenu* menu = grid->addActionMenuController(); menu && menu->dropdownButton())
            menu->dropdownButton()->setHighlighted(false);
    };
    InstallerHooks::shared().addAction = [](const ActionFilePtr& actionFile) {
        AddActionController::sharedAddActionController().addAction(actionFile);
    };
    ConfigHooks::shared().developActionWithName = [](const QString& name) {
        DevelopActionController::sharedDevelopActionController().developActionWithName(name);
    };
    // A task that needs a missing password opens the tile's edit window, which the delegate keeps.
    TaskEngineHooks::shared().showEditWindowForAction = [delegate](const GridActionPtr& gridAction) {
        if (ActionConfigController* controller = openEditWindow(gridAction))
            delegate->setActionConfigController(controller);
    };
    // A right click on a tile opens the tile's own menu; its "Edit" window is kept by the menus'
    // keeper, since the rebuild of its own save replaces the tile.
    GridCellHooks::shared().showActionMenu = [](const std::shared_ptr<ActionLayer>& tile) {
        if (const auto menu = GridActionMenu::menuForTile(tile))
            menu->showMenu();
    };
    GridCellHooks::shared().showPoof = [](const QPointF& centre, const QSizeF& size) {
        PoofEffect::showAt(centre, size);
    };
    GridActionMenu::hooks().showEditWindowForAction = [](const GridActionPtr& gridAction) -> QObject* {
        return openEditWindow(gridAction);
    };
    // "Copy and Edit Script": the develop window makes a new action from a copy of the tile's.
    GridActionMenu::hooks().developActionByCopyingAction = [](const ActionFilePtr& actionFile,
                                                              const GridActionPtr& gridAction) {
        DevelopActionController::sharedDevelopActionController().developActionByCopyingAction(actionFile, gridAction);
    };

    fillCatalogueHooks();

    AppDelegate::Hooks hooks;
    hooks.downloadAction = [](const QString& escapedActionName) {
        ActionDownloader::sharedActionDownloader().downloadAction(escapedActionName);
    };
    hooks.removeStashlinePromisedFilesDir = [] {
        StashlineController::sharedStashlineController().removeStashlinePromisedFilesDir();
    };
    hooks.prepareGrid = [grid] { grid->prepareGrid(); };
    hooks.installServiceHandler = [this] { installServiceHandler(); };
    hooks.assignServiceKeys = [this] {
        if (m_serviceHandler)
            m_serviceHandler->assignServiceKeys();
    };
    hooks.toggleGrid = [grid] { grid->toggleGrid(); };
    hooks.showSplashScreen = [grid] {
        SplashScreenController::sharedSplashScreenController().showSplashScreen();
        grid->closeGrid();
    };
    hooks.showSpecialUpdateSplashIfRequired = [] {
        SplashScreenController::sharedSplashScreenController().showSpecialUpdateSplashIfRequired();
    };
    // The empty Stash Line tile opens the tour at its slide.
    SplashScreenController::connectHooks();
    hooks.addActionBundlesOrScripts = [](const QStringList& paths) {
        ActionFilesController::sharedActionFilesController().addActionBundlesOrScripts(paths);
    };
    hooks.closeGrid = [grid] { grid->closeGrid(); };
    hooks.registerHotkeys = [hotKeys] { hotKeys->registerHotkeys(); };
    m_appDelegate->setHooks(std::move(hooks));
}

void MainInterface::fillCatalogueHooks()
{
    AppDelegate* delegate = m_appDelegate.get();
    ConfigHooks::shared().checkForActionUpdate = [](const GridActionPtr& gridAction, qint64 configType,
                                                    const ActionFilePtr& actionFile) {
        ActionUpdatesController::sharedActionUpdatesController().checkForUpdatesForActionFile(actionFile, gridAction,
                                                                                              configType);
    };
    // The window opened again after an update is kept by the delegate, as the task engine's is.
    ActionUpdatesController::Hooks updates;
    updates.showConfigWindow = [delegate](qint64 configType, const GridActionPtr& gridAction,
                                          const ActionFilePtr& actionFile) {
        auto* controller = new ActionConfigController;
        if (configType == ActionConfigController::ConfigTypeEdit) {
            controller->showEditWindowForAction(gridAction);
        } else if (actionFile) {
            controller->setConfigType(ActionConfigController::ConfigTypeAdd);
            controller->setActionFile(actionFile);
            controller->showWindow();
        }
        if (controller->isWindowLoaded() && controller->window()->isVisible())
            delegate->setActionConfigController(controller);
        else
            delete controller;
    };
    ActionUpdatesController::sharedActionUpdatesController().setHooks(std::move(updates));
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
    m_serviceHandler->setNameCheck(&OpenRequestHandler::withoutUndecodableNames);
    m_serviceHandler->setMissingFilesReport(&OpenRequestHandler::tellMissingFiles);
    // Without the bus the handler still answers the grid: nothing is activated.
    m_serviceHandler->registerOnSessionBus();
}

void MainInterface::registerUrlScheme()
{
    // Once; it looks through every applications folder, so on a thread of its own.
    m_urlSchemeRegistration->registerInBackground(QCoreApplication::applicationFilePath());
}

void MainInterface::applicationDidFinishLaunching(const LaunchArguments& ownArguments)
{
    m_appDelegate->applicationDidFinishLaunching();
    // Links reach the program also when it was never installed. Nothing of it is needed for the icon, so
    // it waits until the icon is shown (or a tray that never takes it has been waited for long enough).
    if (m_statusItem->isShown()) {
        Scheduler::shared().callAfter(
            0, [this] { registerUrlScheme(); }, this);
    } else {
        connect(m_statusItem.get(), &StatusItem::shown, this, &MainInterface::registerUrlScheme,
                Qt::SingleShotConnection);
        Scheduler::shared().callAfter(
            LatestRegistrationDelay, [this] { registerUrlScheme(); }, this);
    }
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

void MainInterface::applicationWillTerminate()
{
    TasksController::sharedTasksController().stopAllTasks();
    // The icons' worker threads read images: they end before the application does.
    Icons::stopSharedDecoding();
}

void MainInterface::handle(const QStringList& arguments)
{
    // Paths arrive absolute, so the folder they are read against does not matter.
    m_appDelegate->handleLaunchArguments(arguments, QDir::currentPath());
}
