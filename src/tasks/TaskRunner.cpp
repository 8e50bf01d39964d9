#include "TaskRunner.h"

#include "ActionFile.h"
#include "ActionLibraryHooks.h"
#include "Alert.h"
#include "BundleLocator.h"
#include "DebugConsole.h"
#include "DirectoryLocations.h"
#include "HeapRelease.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "Task.h"
#include "TaskOutputHandler.h"
#include "TasksController.h"
#include "WebView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThreadPool>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <locale.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Output up to this size is decoded and split on the main thread; larger pieces on a worker.
constexpr qsizetype SplitOnMainThreadLimit = 64 * 1024;
// Output handled on the main thread in one turn of the event loop: a backlog (lines that came while
// a large piece was split) goes in steps, with later starts, clicks and paints answered in between.
// The time bound keeps a turn short where the bytes alone would not: a slow or busy machine.
constexpr qsizetype MainThreadBytesPerTurn = 2 * SplitOnMainThreadLimit;
constexpr qint64 MainThreadNanosecondsPerTurn = 4'000'000;

// Scripts read and write UTF-8; en_US.UTF-8 is not installed everywhere, C.UTF-8 is.
QString utf8Locale()
{
    static const QString name = [] {
        if (locale_t loc = newlocale(LC_ALL_MASK, "en_US.UTF-8", locale_t(nullptr))) {
            freelocale(loc);
            return QStringLiteral("en_US.UTF-8");
        }
        return QStringLiteral("C.UTF-8");
    }();
    return name;
}

// Decodes whole lines of UTF-8. A line that is not valid UTF-8 gives nothing; the other lines
// of the same read are kept.
QString decodeLines(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        return text;
    text.clear();
    for (const QByteArray& line : bytes.split('\n')) {
        QStringDecoder lineDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = lineDecoder.decode(line);
        if (!lineDecoder.hasError())
            text += decoded;
        text += QLatin1Char('\n');
    }
    text.chop(1);
    return text;
}
} // namespace

TaskRunner::TaskRunner(Task* task) : m_task(task) {}

TaskRunner::~TaskRunner()
{
    closeAcknowledgements();
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            const qint64 pid = m_process->processId();
            if (pid > 0 && ::kill(-pid_t(pid), SIGKILL) != 0)
                ::kill(pid_t(pid), SIGKILL);
        }
    }
}

QString TaskRunner::launchPath() const
{
    const ActionFilePtr actionFile = m_task ? m_task->actionFile() : nullptr;
    if (actionFile && !actionFile->rubyPath().isEmpty())
        return actionFile->rubyPath();
    return QStringLiteral("/usr/bin/ruby");
}

QProcessEnvironment TaskRunner::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program's own web engine settings are not the script's.
    for (const QString& name : WebViews::variablesSetForTheEngine())
        env.remove(name);
    env.insert(QStringLiteral("NSUnbufferedIO"), QStringLiteral("NO"));
    env.insert(QStringLiteral("LC_ALL"), utf8Locale());
    env.insert(QStringLiteral("RUBYOPT"), QStringLiteral("-Ku"));
    // The runner starts the Overask program from here.
    env.insert(QStringLiteral("QUORVANE_BIN_DIR"), BundleLocator::executablesPath());
    const ActionFilePtr actionFile = m_task ? m_task->actionFile() : nullptr;
    if (actionFile && actionFile->isPythonAction()) {
        env.insert(QStringLiteral("PYTHON_PATH"),
                   actionFile->pythonPath().isEmpty() ? QStringLiteral("python3") : actionFile->pythonPath());
        env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    }
    return env;
}

void TaskRunner::run()
{
    m_process = std::make_unique<QProcess>();
    m_taskOutputHandler = std::make_unique<TaskOutputHandler>();
    m_taskOutputHandler->setTask(m_task);
    m_observing = true;

    connect(m_process.get(), &QProcess::finished, this, &TaskRunner::taskCompleted);
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            taskFailedToStart();
    });
    m_process->setProgram(launchPath());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &TaskRunner::taskDataAvailable);
    m_process->setProcessEnvironment(environment());

    m_libPath = DirectoryLocations::internalActionsDirectory() + QStringLiteral("/lib");
    const QString runnerPath = m_libPath + QStringLiteral("/runner.rb");
    if (!QFileInfo::exists(runnerPath)) {
        ActionLibraryHooks::shared().activate();
        Alert alert;
        alert.style = Alert::Style::Critical;
        alert.title = QStringLiteral("Failed to launch task");
        alert.text =
            QStringLiteral("Could not find runner.rb at at '%1'\n\nYou should re-install Quorvane.").arg(runnerPath);
        alert.run();
        Log::error(QStringLiteral("runner.rb not found at %1").arg(runnerPath));
        // Completed all the same, so that the task does not stay among the running ones.
        scheduleCompletion();
        return;
    }
    m_process->setWorkingDirectory(m_libPath);
    m_process->setArguments({runnerPath, m_task ? m_task->taskDescriptionPath() : QString()});
    // Standard input is a local socket: acknowledgements are sent without waiting and without a
    // signal when the script has gone.
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        m_acknowledgementSocket = ends[0];
        ::shutdown(ends[0], SHUT_RD);
        m_process->setStandardInputFile(QProcess::nullDevice());
    }
    const int childEnd = ends[1];
    // Its own process group, so that a cancel reaches the interpreters the runner starts.
    m_process->setChildProcessModifier([childEnd] {
        ::setpgid(0, 0);
        if (childEnd >= 0)
            ::dup2(childEnd, STDIN_FILENO);
    });
    m_process->start();
    if (childEnd >= 0)
        ::close(childEnd);
}

void TaskRunner::taskDataAvailable()
{
    if (!m_observing)
        return;
    const QByteArray data = m_process->readAllStandardOutput();
    m_outputBytes += data.size();
    if (data.size() < 2) {
        // Too short to be answered; its byte still belongs to the next line.
        keepPending(data);
        return;
    }
    handleText(data);
    acknowledge();
}

void TaskRunner::acknowledge()
{
    if (m_acknowledgementSocket < 0)
        return;
    m_unsentAcknowledgements.append(Acknowledgement, qsizetype(sizeof(Acknowledgement) - 1));
    writeAcknowledgements();
}

void TaskRunner::writeAcknowledgements()
{
    while (!m_unsentAcknowledgements.isEmpty()) {
        const ssize_t sent = ::send(m_acknowledgementSocket, m_unsentAcknowledgements.constData(),
                                    size_t(m_unsentAcknowledgements.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            m_unsentAcknowledgements.remove(0, sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A script that stopped reading: the rest goes when it reads again.
            if (!m_acknowledgementNotifier) {
                m_acknowledgementNotifier =
                    std::make_unique<QSocketNotifier>(qintptr(m_acknowledgementSocket), QSocketNotifier::Write);
                connect(m_acknowledgementNotifier.get(), &QSocketNotifier::activated, this,
                        &TaskRunner::writeAcknowledgements);
            }
            m_acknowledgementNotifier->setEnabled(true);
            return;
        } else {
            // The script has closed its standard input or gone; there is no one left to answer.
            closeAcknowledgements();
            return;
        }
    }
    if (m_acknowledgementNotifier)
        m_acknowledgementNotifier->setEnabled(false);
}

void TaskRunner::closeAcknowledgements()
{
    m_acknowledgementNotifier.reset();
    m_unsentAcknowledgements.clear();
    if (m_acknowledgementSocket >= 0) {
        ::close(m_acknowledgementSocket);
        m_acknowledgementSocket = -1;
    }
}

void TaskRunner::handleText(const QByteArray& bytes)
{
    if (m_refusingOutput)
        return;
    // Only whole lines: a long line that arrives in several reads is handled once it is complete.
    // The reads of a line are kept as they came and only the new bytes are searched, so each read
    // costs the main thread no more than its own length, however long the line grows.
    const qsizetype lastBreak = bytes.lastIndexOf('\n');
    if (lastBreak < 0) {
        keepPending(bytes);
        return;
    }
    QByteArrayList lines = std::exchange(m_pendingOutput, QByteArrayList());
    m_pendingSize = 0;
    const bool endsWithBreak = lastBreak + 1 == bytes.size();
    lines.append(endsWithBreak ? bytes : bytes.first(lastBreak + 1));
    queueLines(std::move(lines));
    if (!endsWithBreak)
        keepPending(bytes.sliced(lastBreak + 1));
}

void TaskRunner::keepPending(const QByteArray& bytes)
{
    if (m_refusingOutput)
        return;
    m_pendingOutput.append(bytes);
    m_pendingSize += bytes.size();
    if (m_pendingSize > TaskOutputHandler::MaximumLineLength)
        refuseLongLine();
}

void TaskRunner::queueLines(QByteArrayList lines)
{
    m_queuedLines.push_back(std::move(lines));
    // Behind a backlog the new lines wait for its next step, so a turn handles one step, not two.
    if (!m_resumeQueued)
        handleQueuedLines();
}

void TaskRunner::handleQueuedLines()
{
    qsizetype handled = 0;
    QElapsedTimer turn;
    turn.start();
    while (!m_splitting && !m_queuedLines.empty()) {
        if (handled >= MainThreadBytesPerTurn || (handled > 0 && turn.nsecsElapsed() >= MainThreadNanosecondsPerTurn)) {
            if (!std::exchange(m_resumeQueued, true)) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_resumeQueued = false;
                        if (m_observing)
                            handleQueuedLines();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        QByteArrayList lines = std::move(m_queuedLines.front());
        m_queuedLines.pop_front();
        qsizetype size = 0;
        for (const QByteArray& piece : std::as_const(lines))
            size += piece.size();
        if (size <= SplitOnMainThreadLimit) {
            m_taskOutputHandler->processOutput(decodeLines(lines.join()));
            handled += size;
            continue;
        }
        m_splitting = true;
        // The result comes back through the event loop, and only to a runner that still exists.
        QPointer<TaskRunner> runner(this);
        QObject* receiver = QCoreApplication::instance();
        QThreadPool::globalInstance()->start([runner, receiver, lines = std::move(lines)]() mutable {
            std::optional<QList<TaskOutputHandler::Output>> entries =
                TaskOutputHandler::extractCommands(decodeLines(std::exchange(lines, QByteArrayList()).join()));
            QMetaObject::invokeMethod(
                receiver,
                [runner = std::move(runner), entries = std::move(entries)] {
                    if (runner)
                        runner->linesSplit(entries);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    if (!m_splitting && m_exit)
        processEnded();
}

void TaskRunner::linesSplit(const std::optional<QList<TaskOutputHandler::Output>>& entries)
{
    m_splitting = false;
    if (!m_observing)
        return;
    m_taskOutputHandler->processCommands(entries);
    handleQueuedLines();
}

void TaskRunner::refuseLongLine()
{
    m_pendingOutput.clear();
    m_pendingSize = 0;
    m_refusingOutput = true;
    const QString line = QStringLiteral("The script wrote a line longer than %1 MB; the task was stopped.")
                             .arg(TaskOutputHandler::MaximumLineLength / (1024 * 1024));
    DebugConsole::shared().appendDebugOutput(QStringLiteral("\n%1\n").arg(line), QColor(Qt::red));
    Log::error(line);
    if (!m_taskCancelled)
        failTask();
    // The script is stopped as a cancel stops it; its exit is no second failure.
    cancelTask();
}

void TaskRunner::flushPendingOutput()
{
    const qsizetype size = std::exchange(m_pendingSize, 0);
    if (m_refusingOutput || size < 2) {
        m_pendingOutput.clear();
        return;
    }
    queueLines(std::exchange(m_pendingOutput, QByteArrayList()));
}

void TaskRunner::taskCompleted(int exitCode, QProcess::ExitStatus status)
{
    // Whatever the pipe still held arrives before this.
    taskDataAvailable();
    flushPendingOutput();
    m_exit = std::make_pair(exitCode, status);
    handleQueuedLines();
}

void TaskRunner::processEnded()
{
    const auto [exitCode, status] = *std::exchange(m_exit, std::nullopt);
    // A script killed by a signal has failed too, although its exit code reads 0.
    const bool failed = status == QProcess::CrashExit || exitCode != 0;
    if (failed && !m_taskCancelled)
        failTask();
    scheduleCompletion();
}

void TaskRunner::taskFailedToStart()
{
    DebugConsole::shared().appendDebugOutput(
        QStringLiteral("\nFailed to start %1: %2\n").arg(m_process->program(), m_process->errorString()),
        QColor(Qt::red));
    Log::error(QStringLiteral("Failed to start %1: %2").arg(m_process->program(), m_process->errorString()));
    if (!m_taskCancelled)
        failTask();
    scheduleCompletion();
}

void TaskRunner::failTask()
{
    m_taskOutputHandler->setTaskFailed(true);
    m_taskOutputHandler->completeTaskWithCancel(false);
    m_taskOutputHandler->sendFinishNotification(QStringLiteral("Check Debug Console for error output"));
    DebugConsole::shared().showDebugConsole();
}

void TaskRunner::cancelTask()
{
    m_taskCancelled = true;
    const qint64 group = signalProcessGroup(SIGTERM);
    if (group <= 0)
        return;
    // Not tied to this runner: the runner may end at once while a child that ignores the signal
    // lives on in the group.
    Scheduler::shared().callAfter(CancelGracePeriod, [group] { ::kill(-pid_t(group), SIGKILL); });
}

qint64 TaskRunner::signalProcessGroup(int signal)
{
    if (!isRunning())
        return 0;
    const pid_t pid = pid_t(m_process->processId());
    if (pid <= 0)
        return 0;
    // The whole group; the child may not have made its group yet.
    if (::kill(-pid, signal) != 0)
        ::kill(pid, signal);
    return pid;
}

bool TaskRunner::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool TaskRunner::waitForFinished(int milliseconds)
{
    if (!isRunning())
        return true;
    // Stopped reading: the output of a process that is being stopped is not handled any more.
    m_taskCancelled = true;
    return m_process->waitForFinished(milliseconds);
}

qint64 TaskRunner::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void TaskRunner::scheduleCompletion()
{
    if (m_completionScheduled)
        return;
    m_completionScheduled = true;
    // The delayed completion keeps its task, and so this runner, alive.
    std::shared_ptr<Task> keep = m_task ? m_task->weak_from_this().lock() : nullptr;
    Scheduler::shared().callAfter(
        0.2,
        [this, keep] {
            (void)keep;
            completeTask();
        },
        this);
}

void TaskRunner::completeTask()
{
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("task"), QVariant::fromValue(m_task));
    userInfo.insert(QStringLiteral("lastCommand"),
                    m_taskOutputHandler ? m_taskOutputHandler->lastCommand() : QString(QStringLiteral("")));
    userInfo.insert(QStringLiteral("lastMessage"),
                    m_taskOutputHandler ? m_taskOutputHandler->lastMessage() : QString(QStringLiteral("")));
    DebugConsole::shared().appendBoldDebugOutput(QStringLiteral("\n[Task completed]\n"));
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTaskFinished"), this, userInfo);
    stopObserving();
    // The copies a large output went through are freed by now or with this task; the allocator
    // would keep their memory.
    if (m_outputBytes >= LargeOutputBytes)
        HeapRelease::releaseSoon();
    TasksController::sharedTasksController().removeTask(m_task);
}

void TaskRunner::stopObserving()
{
    m_observing = false;
    closeAcknowledgements();
    if (m_process)
        m_process->disconnect(this);
}
