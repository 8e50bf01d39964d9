#include "TasksController.h"

#include "NotificationCenter.h"
#include "Task.h"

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
