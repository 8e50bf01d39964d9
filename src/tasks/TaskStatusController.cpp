/*
 * Keeps the ordered list of task rows and derives everything else from it: a new row's offset and
 * number, the height asked of the grid and the overall percentage. Adding or removing a row first
 * changes the list and then reports the new height, so the height follows the current count.
 * Progress is posted when updateOverallProgress() is called; adding or removing a row does not
 * post it.
 */
#include "TaskStatusController.h"

#include "Log.h"
#include "NotificationCenter.h"
#include "TaskEngineHooks.h"
#include "TaskStatus.h"

TaskStatusController& TaskStatusController::sharedTaskStatusController()
{
    static TaskStatusController* controller = new TaskStatusController;
    return *controller;
}

std::shared_ptr<TaskStatus> TaskStatusController::newTaskWithIcon(const QImage& icon)
{
    auto row = std::make_shared<TaskStatus>(icon);
    m_taskStatuses.append(row);
    updateProgressAreaHeight();
    // The row is already in the list, so the third one gets offset 2 * RowHeight and the text
    // "Task 3".
    row->setTopOffset(int(numTasks() - 1) * TaskStatus::RowHeight);
    row->setStatusText(QStringLiteral("Task %1").arg(numTasks()));
    Q_EMIT taskAdded(row);
    return row;
}

void TaskStatusController::destroyTask(TaskStatus* row)
{
    m_taskStatuses.removeIf([row](const std::shared_ptr<TaskStatus>& r) { return r.get() == row; });
    updateProgressAreaHeight();
}

std::shared_ptr<TaskStatus> TaskStatusController::getTask(qint64 index) const
{
    if (index < 0 || index >= numTasks()) {
        Log::error(QStringLiteral("TaskID %1 does not exist").arg(index));
        return nullptr;
    }
    return m_taskStatuses.at(index);
}

qint64 TaskStatusController::getTaskPosition(const TaskStatus* row) const
{
    for (qint64 i = 0; i < numTasks(); ++i) {
        if (m_taskStatuses.at(i).get() == row)
            return i;
    }
    return -1;
}

bool TaskStatusController::hasDeterminateTasks() const
{
    for (const auto& row : m_taskStatuses) {
        if (!row->indeterminate())
            return true;
    }
    return false;
}

double TaskStatusController::overallProgress() const
{
    if (m_taskStatuses.isEmpty())
        return 0;
    double total = 0;
    for (const auto& row : m_taskStatuses)
        total += row->indeterminate() ? 100.0 : row->progress();
    // An indeterminate row beside one at 50 gives 150 / 200 * 100 = 75; the empty list has
    // returned above, since it would divide by zero.
    return total / (double(numTasks()) * 100.0) * 100.0;
}

void TaskStatusController::updateOverallProgress()
{
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTasksOverallProgressUpdated"), this,
                                                         {{QStringLiteral("progress"), overallProgress()}});
}

void TaskStatusController::redisplayTasks()
{
    // Iterates over a copy, which also holds the rows, so a display() that adds or removes a task
    // cannot upset the loop.
    const auto rows = m_taskStatuses;
    for (const auto& row : rows)
        row->display();
}

void TaskStatusController::setTaskLayerActionsEnabled(bool enabled)
{
    const auto rows = m_taskStatuses;
    for (const auto& row : rows)
        row->setTaskLayerActionsEnabled(enabled);
}

void TaskStatusController::updateProgressAreaHeight()
{
    TaskEngineHooks::shared().callSetProgressAreaHeight(double(numTasks()) * TaskStatus::RowHeight);
}
