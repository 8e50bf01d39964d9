#pragma once

#include "TaskRunner.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

// One row of the grid's task progress area: the task's icon, a line of text, a progress bar and a
// cancel button. This holds the row's state and its place; the grid draws it from the signals.
class TaskStatus : public QObject, public std::enable_shared_from_this<TaskStatus> {
    Q_OBJECT
public:
    static constexpr int RowHeight = 55;

    explicit TaskStatus(const QImage& taskImage);

    QImage taskImage() const { return m_taskImage; }
    QString statusText() const { return m_statusText; }
    void setStatusText(const QString& text);
    bool indeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate);
    // Percent; also recomputes the overall progress of all rows.
    double progress() const { return m_progress; }
    void setProgress(double progress);
    // The script task's runner; none for rows of the built-in URL shortener.
    TaskRunner* taskRunner() const { return m_taskRunner; }
    void setTaskRunner(TaskRunner* runner) { m_taskRunner = runner; }
    bool taskFinishing() const { return m_taskFinishing; }
    // Distance of the row's top edge below the top of the area, in points.
    int topOffset() const { return m_topOffset; }
    void setTopOffset(int offset) { m_topOffset = offset; }
    bool taskLayerActionsEnabled() const { return m_taskLayerActionsEnabled; }

    // The cancel button: stops the script (or, without one, tells its owner through cancelled()
    // and ends the row as a failure). A finishing row ignores it.
    void cancel();
    // Starts the row's removal: it fades out over 0.25 s (or vanishes at once), then the later
    // rows slide up and the row leaves the list.
    void finishWithFade(bool fade);
    void moveTaskUp(int points, bool animate);
    void moveTasksUp();
    void setTaskLayerActionsEnabled(bool enabled);
    // Redraws the row after a grid rebuild.
    void display();

Q_SIGNALS:
    void statusTextChanged(const QString& text);
    void indeterminateChanged(bool indeterminate);
    void progressChanged(double progress);
    void finishing(bool fade);
    void movedUp(int points, bool animate);
    // The row left the area; its drawing goes away.
    void detached();
    void displayRequested();
    // The cancel button of a row without a script: its owner stops the work behind it.
    void cancelled();

private:
    QImage m_taskImage;
    QString m_statusText;
    QPointer<TaskRunner> m_taskRunner;
    double m_progress = 0;
    bool m_indeterminate = false;
    bool m_taskFinishing = false;
    bool m_taskLayerActionsEnabled = true;
    int m_topOffset = 0;
};
