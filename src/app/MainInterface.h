#pragma once

#include "LaunchArguments.h"

#include <QObject>
#include <QStringList>

#include <memory>

class AppDelegate;
class ApplicationQuorvane;
class GridController;
class ServiceHandler;
class HotKeys;
class QMenu;
class SettingsMenuController;
class ScreenTopDragWindowController;
class StatusItem;
class UrlSchemeRegistration;

// The program's top-level objects, made together as one interface file would make them: the
// application delegate, the grid controller, the status item and the parts above the action library and the task
// engine. It joins them through the hooks those lower parts leave open, then starts the launch sequence.
class MainInterface : public QObject {
    Q_OBJECT
public:
    MainInterface();
    ~MainInterface() override;

    AppDelegate& appDelegate() const { return *m_appDelegate; }
    ApplicationQuorvane& application() const { return *m_application; }
    GridController& gridController() const { return *m_gridController; }
    StatusItem& statusItem() const { return *m_statusItem; }
    // The Services entries' handler; null until the launch sequence installed it.
    ServiceHandler* serviceHandler() const { return m_serviceHandler.get(); }
    ScreenTopDragWindowController& screenTopDragWindowController() const { return *m_screenTopDragWindowController; }
    // Makes "quorvane://" links reach the program; it starts once the status item is shown.
    UrlSchemeRegistration& urlSchemeRegistration() const { return *m_urlSchemeRegistration; }

    // The registration starts at the latest this long after launch when the tray never shows the icon.
    static constexpr double LatestRegistrationDelay = 10;

    // Runs the launch sequence, then handles the program's own command line.
    void applicationDidFinishLaunching(const LaunchArguments& ownArguments);
    // The arguments a later launch handed over; kept until the launch sequence has run.
    void argumentsReceived(const QStringList& arguments);
    // The gear menu: its three settings items, then the delegate's commands and Quit.
    QMenu* settingsMenu() const { return m_settingsMenu.get(); }
    HotKeys& hotKeys() const { return *m_hotKeys; }
    // The program is ending (a quit, or a signal asking it to end): every running script and what
    // it started is stopped and the task description files are removed.
    void applicationWillTerminate();

private:
    void fillHooks();
    void fillBuiltinHooks();
    void fillCatalogueHooks();
    void clearBuiltinHooks();
    void installServiceHandler();
    void registerUrlScheme();
    void makeSettingsMenu();
    void handle(const QStringList& arguments);

    // First: the tray icon is asked for before anything else of the program is made, and it goes last.
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<GridController> m_gridController;
    std::unique_ptr<ScreenTopDragWindowController> m_screenTopDragWindowController;
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<ServiceHandler> m_serviceHandler;
    std::unique_ptr<ApplicationQuorvane> m_application;
    std::unique_ptr<QMenu> m_settingsMenu;
    std::unique_ptr<SettingsMenuController> m_settingsMenuController;
    std::unique_ptr<HotKeys> m_hotKeys;
    std::unique_ptr<UrlSchemeRegistration> m_urlSchemeRegistration;
    QList<QStringList> m_pendingArguments;
    bool m_launched = false;
};
