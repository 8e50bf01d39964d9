/*
 * Keeps the state of one progress row and signals changes to whatever draws it. A row ends in
 * steps: finishWithFade() marks it, the scheduler later runs moveTasksUp(), and that shifts rows
 * before taking this one off the list. These steps call shared_from_this(), so a shared_ptr must
 * already own the row.
 */
#include "TaskStatus.h"

#include "NotificationCenter.h"
#include "Scheduler.h"
#include "TaskOutputHandler.h"
#include "TaskRunner.h"
#include "TaskStatusController.h"

TaskStatus::TaskStatus(const QImage& taskImage) : m_taskImage(taskImage) {}

void TaskStatus::setStatusText(const QString& text)
{
    m_statusText = text;
    Q_EMIT statusTextChanged(text);
}

void TaskStatus::setIndeterminate(bool indeterminate)
{
    m_indeterminate = indeterminate;
    Q_EMIT indeterminateChanged(indeterminate);
}

void TaskStatus::setProgress(double progress)
{
    m_progress = progress;
    Q_EMIT progressChanged(progress);
    TaskStatusController::sharedTaskStatusController().updateOverallProgress();
}

void TaskStatus::cancel()
{
    if (m_taskFinishing)
        return;
    if (m_taskRunner) {
        // The handler lets go of this row; keep it until the end of this call.
        const std::shared_ptr<TaskStatus> keep = shared_from_this();
        // Becomes null if the handler call destroys the runner, hence the second check before
        // cancelTask().
        QPointer<TaskRunner> runner = m_taskRunner;
        if (TaskOutputHandler* handler = runner->taskOutputHandler())
            handler->completeTaskWithCancel(true);
        if (runner)
            runner->cancelTask();
        return;
    }
    const std::shared_ptr<TaskStatus> keep = shared_from_this();
    Q_EMIT cancelled();
    finishWithFade(true);
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTaskShowExitStatus"), this,
                                                         {{QStringLiteral("success"), 0}});
}

void TaskStatus::finishWithFade(bool fade)
{
    // Set before the signal, so a cancel() from a slot or during the fade returns at once.
    m_taskFinishing = true;
    Q_EMIT finishing(fade);
    // The delayed slide keeps the row alive until it has run.
    const std::shared_ptr<TaskStatus> keep = shared_from_this();
    Scheduler::shared().callAfter(fade ? 0.25 : 0.0, [keep] { keep->moveTasksUp(); });
}

void TaskStatus::moveTaskUp(int points, bool animate)
{
    m_topOffset -= points;
    Q_EMIT movedUp(points, animate);
}

void TaskStatus::moveTasksUp()
{
    const std::shared_ptr<TaskStatus> keep = shared_from_this();
    Q_EMIT detached();
    TaskStatusController& list = TaskStatusController::sharedTaskStatusController();
    // The shift starts at this row itself: with three rows, ending position 1 moves 1 and 2, and
    // an offset of 110 becomes 55. A negative position moves nothing.
    const qint64 start = list.getTaskPosition(this);
    if (start >= 0) {
        const qint64 end = list.numTasks();
        for (qint64 i = start; i < end; ++i) {
            if (const auto row = list.getTask(i))
                row->moveTaskUp(RowHeight, true);
        }
    }
    // Comes last because the loop's positions still count this row.
    list.destroyTask(this);
}

void TaskStatus::setTaskLayerActionsEnabled(bool enabled)
{
    m_taskLayerActionsEnabled = enabled;
}

void TaskStatus::display()
{
    Q_EMIT displayRequested();
}
