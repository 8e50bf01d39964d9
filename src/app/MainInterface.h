#pragma once

#include "LaunchArguments.h"

#include <QObject>
#include <QStringList>

#include <memory>

class AppDelegate;
class GridController;
class ServiceHandler;
class StatusItem;

// The program's top-level objects, made together as one interface file would make them: the
// application delegate, the grid controller, the status item and the parts above the action library and the task
// engine. It joins them through the hooks those lower parts leave open, then starts the launch sequence.
class MainInterface : public QObject {
    Q_OBJECT
public:
    MainInterface();
    ~MainInterface() override;

    AppDelegate& appDelegate() const { return *m_appDelegate; }
    GridController& gridController() const { return *m_gridController; }
    StatusItem& statusItem() const { return *m_statusItem; }
    // The Services entries' handler; null until the launch sequence installed it.
    ServiceHandler* serviceHandler() const { return m_serviceHandler.get(); }

    // Runs the launch sequence, then handles the program's own command line.
    void applicationDidFinishLaunching(const LaunchArguments& ownArguments);
    // The arguments a later launch handed over; kept until the launch sequence has run.
    void argumentsReceived(const QStringList& arguments);
    // A click on the status item. No window waits for the user yet (the preferences and
    // configuration windows come later), so a click always opens or closes the grid.
    void statusItemClicked();
    // The program is ending (a quit, or a signal asking it to end): every running script and what
    // it started is stopped and the task description files are removed.
    void applicationWillTerminate();

private:
    void fillHooks();
    void fillBuiltinHooks();
    void clearBuiltinHooks();
    void installServiceHandler();
    void handle(const QStringList& arguments);

    std::unique_ptr<GridController> m_gridController;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<ServiceHandler> m_serviceHandler;
    QList<QStringList> m_pendingArguments;
    bool m_launched = false;
};
