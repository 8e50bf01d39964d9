/*
 * Turns the text printed by a running task into progress rows, notifications, alerts, clipboard
 * contents, saved values and Stash Line batches. extractCommands splits a chunk into commands and
 * plain lines; processCommands takes them in order and passes each command to processCommand,
 * which acts on it and then echoes it to the debug console. Some commands only store state for
 * others, so URL_Title has to precede URL, and Save_Value_Name has to precede Save_Value. URL,
 * Text and Fail end in completeTaskWithCancel, which closes the row and posts the exit status;
 * Finish_Message and Error do not.
 */
#include "TaskOutputHandler.h"

#include "Alert.h"
#include "ActionLibraryHooks.h"
#include "DebugConsole.h"
#include "GridDatabase.h"
#include "ImageHelpers.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "NotificationController.h"
#include "PasteboardHelpers.h"
#include "Scheduler.h"
#include "Sound.h"
#include "Task.h"
#include "TaskEngineHooks.h"
#include "TaskRunner.h"
#include "TaskStatus.h"
#include "TaskStatusController.h"
#include "Truncate.h"
#include "UserDefaults.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {
const QColor kBlack(Qt::black);
const QColor kRed(Qt::red);
// Messages longer than this reach the console in parts.
constexpr qsizetype LongMessage = 64 * 1024;
} // namespace

TaskOutputHandler::TaskOutputHandler(QObject* parent) : QObject(parent) {}

TaskOutputHandler::~TaskOutputHandler() = default;

// The match is exact and case-sensitive. In processCommand the result only picks the console
// colour, while the if-chain there does the dispatch, so a new command has to be added in both
// places.
bool TaskOutputHandler::isProtocolCommand(const QString& word)
{
    static const QStringList words = {
        QStringLiteral("Determinate"),
        QStringLiteral("Begin_Message"),
        QStringLiteral("Progress"),
        QStringLiteral("Finish_Message"),
        QStringLiteral("Fail"),
        QStringLiteral("URL_Title"),
        QStringLiteral("URL"),
        QStringLiteral("Text"),
        QStringLiteral("Error_Title"),
        QStringLiteral("Error"),
        QStringLiteral("Alert_Title"),
        QStringLiteral("Alert"),
        QStringLiteral("Save_Value_Name"),
        QStringLiteral("Save_Value"),
        QStringLiteral("Remove_Value_Name"),
        QStringLiteral("Add_Stashline"),
        QStringLiteral("Complete_Add_Stashline"),
    };
    return words.contains(word);
}

// Text after the number is ignored and the result is held to 0 to 100: "42.5%" gives 42.5, "150"
// gives 100 and "abc" gives 0. A number too large for a double, such as "1e999", gives none, and
// the caller then leaves the progress as it was.
std::optional<double> TaskOutputHandler::progressValue(const QString& message)
{
    // The leading number, as a C reader of doubles takes it; 0 when there is none.
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = number.match(message);
    if (!m.hasMatch())
        return 0.0;
    bool ok = false;
    const double value = m.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, 0.0, 100.0);
}

// Uses no member state and carries nothing over between calls, so a chunk must hold whole lines: a
// command cut in two would be read as two separate lines. A blank chunk gives none rather than an
// empty list.
std::optional<QList<TaskOutputHandler::Output>> TaskOutputHandler::extractCommands(const QString& chunk)
{
    const QString trimmed = chunk.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QList<Output> result;
    const QStringList lines = trimmed.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Any text before the first ": " counts as a command word here, known or not; a line
        // without that separator is plain output.
        const QStringList parts = line.split(QStringLiteral(": "));
        if (parts.size() < 2) {
            if (!line.trimmed().isEmpty())
                result.append({false, {}, {}, line + QLatin1Char('\n')});
            continue;
        }
        const QString word = parts.first();
        // Further separators inside the message each become one space: "Error: Disk: full" yields
        // the message "Disk full". A colon with no space after it, as in a URL, is left alone.
        QString message = parts.mid(1).join(QLatin1Char(' ')).trimmed();
        // A real line feed would end the command, so scripts write "[;n" for one. Replacing after
        // the trim keeps line breaks at either end of the message.
        message.replace(QStringLiteral("[;n"), QStringLiteral("\n"));
        // Only a word with a message is a command. "Progress: " in the middle of a chunk has an
        // empty message and is passed on as the plain text "Progress".
        if (!word.isEmpty() && !message.isEmpty())
            result.append({true, word, message, {}});
        else if (!word.isEmpty())
            result.append({false, {}, {}, word});
        else if (!message.isEmpty())
            result.append({false, {}, {}, message});
    }
    return result;
}

void TaskOutputHandler::processOutput(const QString& output)
{
    processCommands(extractCommands(output));
}

void TaskOutputHandler::processCommands(const std::optional<QList<Output>>& entries)
{
    // The first chunk, even a blank one, puts a line break in the console ahead of the task's
    // output.
    if (!m_hasReceivedOutput) {
        DebugConsole::shared().appendDebugOutput(QStringLiteral("\n"), kBlack);
        m_hasReceivedOutput = true;
    }
    if (!entries)
        return;
    // Neighbouring plain lines go to the console together: long outputs stay cheap to show.
    QString plain;
    for (const Output& entry : *entries) {
        if (!entry.isCommand) {
            plain += entry.text;
            continue;
        }
        // Plain text gathered so far must go out before the command is echoed, or the console
        // would show them out of order. The exchange also empties the buffer for the next run of
        // lines.
        if (!plain.isEmpty())
            DebugConsole::shared().appendDebugOutput(std::exchange(plain, QString()), kRed);
        processCommand(entry.command, entry.message);
    }
    if (!plain.isEmpty())
        DebugConsole::shared().appendDebugOutput(plain, kRed);
}

void TaskOutputHandler::processCommand(const QString& command, const QString& message)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // A saved token or login must not reach the console in the clear.
    QString shownMessage = message;
    if (command == QLatin1String("Save_Value") &&
        Task::obfuscateVariables({{m_saveValueName, message}}).value(m_saveValueName) == QVariant(Task::MaskedValue))
        shownMessage = Task::MaskedValue;
    if (command == QLatin1String("Determinate")) {
        createTaskStatus();
        if (message == QLatin1String("1"))
            m_taskStatus->setIndeterminate(false);
        else if (message == QLatin1String("0"))
            m_taskStatus->setIndeterminate(true);
        else
            Log::error(
                QStringLiteral("Invalid value for Determinate: - expecting '1' or '0', but got '%1'").arg(message));
        center.postNotification(QStringLiteral("QVTasksDeterminateUpdated"), this);
    } else if (command == QLatin1String("Begin_Message")) {
        createTaskStatus();
        m_taskStatus->setStatusText(message);
    } else if (command == QLatin1String("Progress")) {
        createTaskStatus();
        if (const auto value = progressValue(message))
            m_taskStatus->setProgress(*value);
    } else if (command == QLatin1String("Finish_Message")) {
        // Set before the notification, which reads it to choose between "Failed" and "Completed".
        // It is assigned, not accumulated, so a later Finish_Message replaces an earlier outcome.
        m_taskFailed = message.contains(QLatin1String("error")) || message.contains(QLatin1String("fail"));
        sendFinishNotification(message);
    } else if (command == QLatin1String("Fail")) {
        m_taskFailed = true;
        sendFinishNotification(message);
        completeTaskWithCancel(false);
    } else if (command == QLatin1String("URL_Title")) {
        m_urlTitle = message;
    } else if (command == QLatin1String("URL")) {
        completeTaskWithOutputType(URLOutput, message);
    } else if (command == QLatin1String("Text")) {
        completeTaskWithOutputType(TextOutput, message);
    } else if (command == QLatin1String("Error_Title")) {
        m_errorTitle = message;
    } else if (command == QLatin1String("Error")) {
        m_taskFailed = true;
        if (m_taskStatus) {
            m_taskStatus->cancel();
            // A row without a script has ended itself; it is no longer this task's row.
            m_taskStatus.reset();
        }
        // The title is read when the alert opens, not here, so an Error_Title that arrives within
        // the delay is still used.
        callAfter(0.2, [this, message] { showError(message); });
    } else if (command == QLatin1String("Alert_Title")) {
        m_alertTitle = message;
    } else if (command == QLatin1String("Alert")) {
        callAfter(0.2, [this, message] { showAlert(message); });
    } else if (command == QLatin1String("Save_Value_Name")) {
        m_saveValueName = message;
    } else if (command == QLatin1String("Save_Value")) {
        saveValue(message);
    } else if (command == QLatin1String("Remove_Value_Name")) {
        removeValueName(message);
    } else if (command == QLatin1String("Add_Stashline")) {
        if (!m_stashlineAddPaths)
            m_stashlineAddPaths = QStringList();
        m_stashlineAddPaths->append(message);
    } else if (command == QLatin1String("Complete_Add_Stashline")) {
        // The batch is taken out of the member before the hook runs, so the next Add_Stashline
        // starts a new list. Without any path collected, the hook receives none.
        const std::optional<QStringList> paths = m_stashlineAddPaths;
        m_stashlineAddPaths.reset();
        TaskEngineHooks::shared().callAddStashlineItems(paths);
    }
    const QColor& color = isProtocolCommand(command) ? kBlack : kRed;
    if (shownMessage.size() <= LongMessage) {
        DebugConsole::shared().appendDebugOutput(command + QStringLiteral(": ") + shownMessage + QLatin1Char('\n'),
                                                 color);
    } else {
        // In parts: a message of megabytes is never copied whole on the main thread (the console shows
        // only the start of a long line anyway).
        DebugConsole::shared().appendDebugOutput(command + QStringLiteral(": "), color);
        DebugConsole::shared().appendDebugOutput(shownMessage, color);
        DebugConsole::shared().appendDebugOutput(QStringLiteral("\n"), color);
    }
    m_lastCommand = command;
    m_lastMessage = message;
}

void TaskOutputHandler::saveValue(const QString& value)
{
    // A value without a name is dropped, as is one whose task has no grid action. The name stays
    // set after a save, so a second Save_Value overwrites the first unless a new name comes
    // between.
    if (m_saveValueName.isEmpty() || !m_task || !m_task->gridAction())
        return;
    const GridActionPtr gridAction = m_task->gridAction();
    gridAction->extraVariables().insert(m_saveValueName, value);
    // Only this value is written, so values saved meanwhile by others are kept.
    GridDatabase::sharedGridDatabase().setExtraVariableForActionId(gridAction->aId(), m_saveValueName, value);
}

void TaskOutputHandler::removeValueName(const QString& name)
{
    if (!m_task || !m_task->gridAction())
        return;
    const GridActionPtr gridAction = m_task->gridAction();
    // An unknown name ends here, without a database write.
    if (!gridAction->extraVariables().contains(name))
        return;
    gridAction->extraVariables().remove(name);
    GridDatabase::sharedGridDatabase().removeExtraVariableForActionId(gridAction->aId(), name);
}

void TaskOutputHandler::createTaskStatus()
{
    // The row is made on the first Determinate, Begin_Message or Progress, so a task that sends
    // none of these shows no row. Later commands reuse it.
    if (m_taskStatus)
        return;
    m_taskStatus =
        TaskStatusController::sharedTaskStatusController().newTaskWithIcon(m_task ? m_task->actionIcon() : QImage());
    m_taskStatus->setTaskRunner(m_task ? m_task->taskRunner() : nullptr);
}

void TaskOutputHandler::sendFinishNotification(const QString& message)
{
    // One notification per handler: a Fail after a Finish_Message still completes the task but
    // does not notify again.
    if (m_hasSentFinishNotification)
        return;
    const QString type = m_task ? m_task->actionType() : QString();
    const QString outcome = m_taskFailed ? QStringLiteral("Failed") : QStringLiteral("Completed");
    NotificationController::sharedNotificationController().sendNotificationWithName(
        QStringLiteral("Task Finished"), type.isEmpty() ? outcome : QStringLiteral("%1 %2").arg(type, outcome), message,
        m_task ? m_task->actionIcon() : QImage());
    m_hasSentFinishNotification = true;
}

void TaskOutputHandler::showError(const QString& message)
{
    showScriptAlert(Alert::Style::Critical, m_errorTitle, message);
}

void TaskOutputHandler::showAlert(const QString& message)
{
    showScriptAlert(Alert::Style::Informational, m_alertTitle, message);
}

void TaskOutputHandler::showScriptAlert(Alert::Style style, const QString& title, const QString& message)
{
    // Observers are told and the program is activated before the alert is raised.
    sendShowedAlertNotification();
    ActionLibraryHooks::shared().activate();
    Alert::inform(title, message, style);
}

void TaskOutputHandler::sendShowedAlertNotification()
{
    if (!m_task)
        return;
    NotificationCenter::defaultCenter().postNotification(
        QStringLiteral("QVTaskShowedAlert"), this, {{QStringLiteral("task"), QVariant::fromValue(m_task.data())}});
}

void TaskOutputHandler::completeTaskWithOutputType(int type, const QString& output)
{
    // An output of "0" means there is nothing to share: the clipboard and the Recently Shared list
    // stay untouched, but the task still completes, with its sound if that is on.
    if (output != QLatin1String("0")) {
        if (type == URLOutput)
            PasteboardHelpers::pasteURL(output);
        else
            PasteboardHelpers::pasteString(output);

        // A URL_Title wins, then the first dropped file's name or the dropped text, then the
        // output itself. A dropped "/tmp/a.png" gives "a.png".
        QString title;
        const QStringList items = m_task ? m_task->items() : QStringList();
        const bool files =
            m_task && m_task->variables().value(QStringLiteral("dragged_type")).toString() == QLatin1String("files");
        if (files && !items.isEmpty())
            title = QFileInfo(items.first()).fileName();
        else if (!items.isEmpty() && !items.first().isEmpty())
            title = items.first();
        else
            title = output;
        if (!m_urlTitle.isEmpty())
            title = m_urlTitle;

        const QString actionType = m_task ? m_task->actionType() : QString();
        // Only the title is shortened; the action type is added afterwards in full, so the
        // recorded title can exceed 50 characters.
        const QString shortTitle = Truncate::truncateToLength(title, 50);
        QVariantMap record;
        record.insert(QStringLiteral("item"), output);
        record.insert(QStringLiteral("title"),
                      actionType.isEmpty() ? shortTitle : QStringLiteral("%1 - %2").arg(shortTitle, actionType));
        record.insert(QStringLiteral("type"), type);
        record.insert(QStringLiteral("icon"),
                      ImageHelpers::squarePNGData(m_task ? m_task->actionIcon() : QImage(), 32));
        TaskEngineHooks::shared().callAddRecentlySharedItem(record);
    }
    if (UserDefaults::standard().boolForKey(QStringLiteral("PlaySounds")))
        callAfter(0.4, [this] { playTaskCompletionSound(); });
    completeTaskWithCancel(false);
}

void TaskOutputHandler::playTaskCompletionSound()
{
    Sound::play(QStringLiteral("TaskFinished"));
}

void TaskOutputHandler::completeTaskWithCancel(bool cancelled)
{
    if (m_taskStatus) {
        // The row leaves the member before it is finished, so a call that comes back into this
        // object meanwhile cannot finish it twice.
        const std::shared_ptr<TaskStatus> row = std::move(m_taskStatus);
        m_taskStatus.reset();
        row->finishWithFade(!cancelled);
    }
    // A cancelled task did not succeed, whatever it reported before.
    const bool success = !m_taskFailed && !cancelled;
    // Posted even when there was no row to close.
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVTaskShowExitStatus"), this,
                                                         {{QStringLiteral("success"), success ? 1 : 0}});
}

void TaskOutputHandler::callAfter(double seconds, std::function<void()> fn)
{
    // The captured pointer keeps the task, and the TaskRunner it owns, alive until the delayed
    // function has run, as that function may still need the task. Locking gives null when no
    // shared_ptr owns the task, and the call is then scheduled without that hold.
    std::shared_ptr<Task> keep = m_task ? m_task->weak_from_this().lock() : nullptr;
    Scheduler::shared().callAfter(
        seconds,
        [keep, fn = std::move(fn)] {
            (void)keep;
            fn();
        },
        this);
}
