#pragma once

#include <QList>
#include <QObject>

#include <memory>

class Task;

// The tasks whose script runner has been started and not yet completed, oldest first. A task
// leaves the list when its runner completes; "QVAllTasksCompleted" tells when none is left.
class TasksController : public QObject {
    Q_OBJECT
public:
    static TasksController& sharedTasksController();

    // Holds the task until removeTask(); called just before its process starts.
    void addTask(const std::shared_ptr<Task>& task);
    // Deletes the task's description file, drops every occurrence of the task and posts
    // "QVAllTasksCompleted" when the list is then empty.
    void removeTask(Task* task);
    // At quit: every running script and what it started is stopped (a termination signal, then a
    // kill after at most `graceSeconds`) and every task's description file is removed.
    void stopAllTasks(double graceSeconds = 1.0);
    bool hasTasks() const { return !m_tasks.isEmpty(); }
    const QList<std::shared_ptr<Task>>& tasks() const { return m_tasks; }

private:
    TasksController() = default;

    QList<std::shared_ptr<Task>> m_tasks;
};
