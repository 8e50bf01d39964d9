#pragma once

#include <QImage>
#include <QList>
#include <QObject>

#include <memory>

class TaskStatus;

// The one list of task rows, oldest first. It sizes the grid's task progress area and announces
// the overall progress ("QVTasksOverallProgressUpdated") that animates the status item.
class TaskStatusController : public QObject {
    Q_OBJECT
public:
    static TaskStatusController& sharedTaskStatusController();

    // A new row at the bottom of the list, with the text "Task <n>".
    std::shared_ptr<TaskStatus> newTaskWithIcon(const QImage& icon);
    // Takes the row out of the list; its drawing is left alone.
    void destroyTask(TaskStatus* row);
    // Logs and answers none for an index outside the list.
    std::shared_ptr<TaskStatus> getTask(qint64 index) const;
    // -1 when the row is not in the list.
    qint64 getTaskPosition(const TaskStatus* row) const;
    qint64 numTasks() const { return m_taskStatuses.size(); }
    bool hasTasks() const { return numTasks() > 0; }
    bool hasDeterminateTasks() const;
    // Indeterminate rows count as complete: 100 * sum / (rows * 100).
    double overallProgress() const;
    void updateOverallProgress();
    void redisplayTasks();
    void setTaskLayerActionsEnabled(bool enabled);
    const QList<std::shared_ptr<TaskStatus>>& taskStatuses() const { return m_taskStatuses; }

Q_SIGNALS:
    void taskAdded(const std::shared_ptr<TaskStatus>& row);

private:
    TaskStatusController() = default;
    void updateProgressAreaHeight();

    QList<std::shared_ptr<TaskStatus>> m_taskStatuses;
};
