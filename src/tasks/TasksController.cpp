#include "TasksController.h"

#include "NotificationCenter.h"
#include "Task.h"
#include "TaskRunner.h"

#include <QDeadlineTimer>

#include <algorithm>

#include <csignal>

TasksController& TasksController::sharedTasksController()
{
    static TasksController* controller = new TasksController;
    return *controller;
}

void TasksController::addTask(const std::shared_ptr<Task>& task)
{
    if (task)
        m_tasks.append(task);
}

void TasksController::removeTask(Task* task)
{
    // The list may hold the last reference: keep the task alive until the end of this call.
    std::shared_ptr<Task> keep;
    for (const auto& t : m_tasks) {
        if (t.get() == task)
            keep = t;
    }
    if (task)
        task->cleanup();
    m_tasks.removeIf([task](const std::shared_ptr<Task>& t) { return t.get() == task; });
    if (m_tasks.isEmpty())
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVAllTasksCompleted"), this);
}

void TasksController::stopAllTasks(double graceSeconds)
{
    const QList<std::shared_ptr<Task>> tasks = m_tasks;
    QList<qint64> groups;
    for (const auto& task : tasks) {
        if (TaskRunner* runner = task->taskRunner()) {
            const qint64 group = runner->signalProcessGroup(SIGTERM);
            if (group > 0)
                groups << group;
        }
    }
    // A short grace for scripts that clean up on the signal; the program is quitting.
    const QDeadlineTimer deadline(qint64(graceSeconds * 1000));
    for (const auto& task : tasks) {
        if (TaskRunner* runner = task->taskRunner())
            runner->waitForFinished(int(std::max<qint64>(0, deadline.remainingTime())));
    }
    for (qint64 group : groups)
        ::kill(-pid_t(group), SIGKILL);
    for (const auto& task : tasks)
        task->cleanup();
}
