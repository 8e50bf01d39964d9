/*
 * Runs one connection test for a login panel and keeps its button and spinner in step with it.
 * start() creates the task from the panel's action file; the notification center later reports its
 * end to testConnectionTaskFinished(), which stops the spinner and schedules
 * reEnableConnectionTest(). m_testing stays set from start() until that last call, so no second
 * task starts during the delay either.
 */
#include "ConnectionTest.h"

#include "ActionViewController.h"
#include "NotificationCenter.h"
#include "PanelSupport.h"
#include "Spinner.h"
#include "Task.h"

#include <QPushButton>

ConnectionTest::ConnectionTest(ActionViewController* panel) : QObject(panel), m_panel(panel)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto finished = [this](const Notification& n) { testConnectionTaskFinished(n); };
    center.addObserver(this, QStringLiteral("QVTaskFinished"), nullptr, finished);
    center.addObserver(this, QStringLiteral("QVTaskShowedAlert"), nullptr, finished);
}

ConnectionTest::~ConnectionTest()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ConnectionTest::setControls(QPushButton* button, Spinner* spinner)
{
    m_button = button;
    m_spinner = spinner;
}

void ConnectionTest::displayButton()
{
    const ActionFilePtr action = m_panel->actionFile();
    if (m_button)
        m_button->setVisible(action && action->handlesTestConnection());
}

void ConnectionTest::start(const QVariantMap& variables)
{
    if (m_button)
        m_button->setEnabled(false);
    if (m_spinner)
        m_spinner->startAnimation();
    if (m_testing)
        return;
    m_testing = true;
    m_task = Task::create();
    m_task->setActionFile(m_panel->actionFile());
    m_task->setVariables(variables);
    m_task->setEvent(QStringLiteral("test_connection"));
    m_task->run();
}

void ConnectionTest::testConnectionTaskFinished(const Notification& notification)
{
    // Both observers are registered without a particular sender, so notifications of other tasks
    // arrive here too and are told apart by the task's address.
    if (!m_task || PanelSupport::taskOf(notification) != m_task.get())
        return;
    if (m_spinner)
        m_spinner->stopAnimation();
    Scheduler::shared().callAfter(
        ReEnableDelay, [this] { reEnableConnectionTest(); }, this);
}

void ConnectionTest::reEnableConnectionTest()
{
    if (m_button)
        m_button->setEnabled(true);
    m_testing = false;
}
