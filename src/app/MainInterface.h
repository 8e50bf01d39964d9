#pragma once

#include "LaunchArguments.h"

#include <QObject>
#include <QStringList>

#include <memory>

class AppDelegate;

// The program's top-level objects, made together as one interface file would make them: the
// application delegate and the parts above the action library and the task engine. It joins them
// through the hooks those lower parts leave open, then starts the launch sequence.
class MainInterface : public QObject {
    Q_OBJECT
public:
    MainInterface();
    ~MainInterface() override;

    AppDelegate& appDelegate() const { return *m_appDelegate; }

    // Runs the launch sequence, then handles the program's own command line.
    void applicationDidFinishLaunching(const LaunchArguments& ownArguments);
    // The arguments a later launch handed over; kept until the launch sequence has run.
    void argumentsReceived(const QStringList& arguments);

private:
    void fillHooks();
    void handle(const QStringList& arguments);

    std::unique_ptr<AppDelegate> m_appDelegate;
    QList<QStringList> m_pendingArguments;
    bool m_launched = false;
};
