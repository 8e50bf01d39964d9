#pragma once

#include "Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class ActionViewController;
class QPushButton;
class Spinner;
class Task;
struct Notification;

// The Test Connection button of login panels: one test task at a time, the button disabled and
// the spinner running until the task finishes or shows an alert, then the button enabled again
// half a second later.
class ConnectionTest : public QObject {
    Q_OBJECT
public:
    static constexpr double ReEnableDelay = 0.5;

    explicit ConnectionTest(ActionViewController* panel);
    ~ConnectionTest() override;

    void setControls(QPushButton* button, Spinner* spinner);
    // Shows the button only for actions that take the "testconnection" event.
    void displayButton();
    // Runs a "test_connection" task with these variables unless one runs already.
    void start(const QVariantMap& variables);

    const std::shared_ptr<Task>& testConnectionTask() const { return m_task; }
    bool isTestingConnection() const { return m_testing; }

    void testConnectionTaskFinished(const Notification& notification);
    void reEnableConnectionTest();

private:
    ActionViewController* m_panel;
    QPointer<QPushButton> m_button;
    QPointer<Spinner> m_spinner;
    std::shared_ptr<Task> m_task;
    bool m_testing = false;
};
