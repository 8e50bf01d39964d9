#pragma once

#include "TaskOutputHandler.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

class QSocketNotifier;
class Task;

// Runs one task as a child process: the script runner "runner.rb" with the task description file.
// Standard output and error arrive through one pipe; each chunk of two bytes or more is handed to
// the output handler and answered with "Command Processed\n" on the script's standard input, a
// local socket that the program writes without ever waiting. The child leads its own process group,
// so that cancelling reaches the processes it started. 0.2 s after the end, "QVTaskFinished" is
// posted and the task leaves the running tasks.
class TaskRunner : public QObject {
    Q_OBJECT
public:
    static constexpr char Acknowledgement[] = "Command Processed\n";
    // Seconds between the termination signal of a cancel and the kill of what still runs.
    static constexpr double CancelGracePeriod = 2.0;
    // Output of at least this many bytes gives the heap back to the system once the task ends.
    static constexpr qint64 LargeOutputBytes = 1024 * 1024;

    // The task owns the runner.
    explicit TaskRunner(Task* task);
    ~TaskRunner() override;

    Task* task() const { return m_task; }
    TaskOutputHandler* taskOutputHandler() const { return m_taskOutputHandler.get(); }
    bool taskCancelled() const { return m_taskCancelled; }
    // The runner's folder: "lib" in the internal actions folder.
    QString libPath() const { return m_libPath; }

    // Starts the process; called once.
    void run();
    // The action's RubyPath, else the system's Ruby.
    QString launchPath() const;
    // The program's environment with the entries the runner and the scripts expect.
    QProcessEnvironment environment() const;
    // Stops the script and every process it started: a termination signal to its process group,
    // and a kill 2 s later to whatever ignored it. A cancelled task does not fail.
    void cancelTask();
    // Sends `signal` to the script's process group; answers the group, or 0 when nothing runs.
    qint64 signalProcessGroup(int signal);

    bool isRunning() const;
    // Waits for the script's process to end; true when it has.
    bool waitForFinished(int milliseconds);
    qint64 processId() const;

private:
    void taskDataAvailable();
    void taskCompleted(int exitCode, QProcess::ExitStatus status);
    void taskFailedToStart();
    void handleText(const QByteArray& bytes);
    // Complete lines are handled in order; a large piece is decoded and split on a worker thread,
    // so that no step of the main thread handles more than a bounded amount of output.
    void keepPending(const QByteArray& bytes);
    void queueLines(QByteArrayList lines);
    void handleQueuedLines();
    void linesSplit(const std::optional<QList<TaskOutputHandler::Output>>& entries);
    void refuseLongLine();
    void flushPendingOutput();
    void processEnded();
    void failTask();
    void scheduleCompletion();
    void completeTask();
    void stopObserving();
    void acknowledge();
    void writeAcknowledgements();
    void closeAcknowledgements();

    Task* m_task = nullptr;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<TaskOutputHandler> m_taskOutputHandler;
    QString m_libPath;
    // Output after the last line break, as it was read, held until its line is complete.
    QByteArrayList m_pendingOutput;
    qsizetype m_pendingSize = 0;
    // A line that passed the length limit: the rest of the output is dropped.
    bool m_refusingOutput = false;
    // Complete lines behind the piece being split on a worker thread.
    std::deque<QByteArrayList> m_queuedLines;
    bool m_splitting = false;
    // The rest of the queue is taken up on the next turn of the event loop.
    bool m_resumeQueued = false;
    // The process's end, taken up once the output before it is handled.
    std::optional<std::pair<int, QProcess::ExitStatus>> m_exit;
    // The program's end of the script's standard input, and what it could not take yet.
    int m_acknowledgementSocket = -1;
    QByteArray m_unsentAcknowledgements;
    std::unique_ptr<QSocketNotifier> m_acknowledgementNotifier;
    bool m_taskCancelled = false;
    bool m_observing = false;
    bool m_completionScheduled = false;
    qint64 m_outputBytes = 0;
};
