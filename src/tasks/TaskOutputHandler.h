#pragma once

#include "Alert.h"
#include "Task.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TaskStatus;

// Turns a running script's output into commands and plain output: one command per line, a word,
// ": " and a message ("[;n" stands for a line break in the message). Commands drive the task's
// row, notifications, alerts, clipboard results, saved option values and new Stash Lines; every
// line is echoed to the debug console.
class TaskOutputHandler : public QObject {
    Q_OBJECT
public:
    enum OutputType { URLOutput = 1, TextOutput = 2 };
    // The longest line of output taken, in bytes: a script that writes more without a line break
    // fails, and its output stops being read.
    static constexpr qsizetype MaximumLineLength = 16 * 1024 * 1024;

    // One line of output: a command with its message, or plain text for the console.
    struct Output {
        bool isCommand = false;
        QString command;
        QString message;
        QString text;
        bool operator==(const Output&) const = default;
    };

    explicit TaskOutputHandler(QObject* parent = nullptr);
    ~TaskOutputHandler() override;

    Task* task() const { return m_task; }
    void setTask(Task* task) { m_task = task; }
    const std::shared_ptr<TaskStatus>& taskStatus() const { return m_taskStatus; }
    bool taskFailed() const { return m_taskFailed; }
    void setTaskFailed(bool failed) { m_taskFailed = failed; }
    bool hasReceivedOutput() const { return m_hasReceivedOutput; }
    bool hasSentFinishNotification() const { return m_hasSentFinishNotification; }
    QString urlTitle() const { return m_urlTitle; }
    QString errorTitle() const { return m_errorTitle; }
    QString alertTitle() const { return m_alertTitle; }
    QString saveValueName() const { return m_saveValueName; }
    QString lastCommand() const { return m_lastCommand; }
    QString lastMessage() const { return m_lastMessage; }
    const std::optional<QStringList>& stashlineAddPaths() const { return m_stashlineAddPaths; }

    // Handles one piece of output made of whole lines.
    void processOutput(const QString& output);
    // Handles output already split by extractCommands (which may run on another thread).
    void processCommands(const std::optional<QList<Output>>& entries);
    // None when the chunk is blank. Thread-safe.
    static std::optional<QList<Output>> extractCommands(const QString& chunk);
    void processCommand(const QString& command, const QString& message);
    // The user notification at the end of the task, at most once per task.
    void sendFinishNotification(const QString& message);
    void showError(const QString& message);
    void showAlert(const QString& message);
    void showScriptAlert(Alert::Style style, const QString& title, const QString& message);
    void sendShowedAlertNotification();
    void completeTaskWithOutputType(int type, const QString& output);
    void playTaskCompletionSound();
    // Ends the row (without fading when cancelled) and posts "QVTaskShowExitStatus".
    void completeTaskWithCancel(bool cancelled);
    void createTaskStatus();

    // The seventeen command words of the protocol.
    static bool isProtocolCommand(const QString& word);
    // The "Progress" message as a percent: the leading number, 0 without one, clamped to 0-100;
    // none for a number that is not finite.
    static std::optional<double> progressValue(const QString& message);

private:
    // Runs `fn` after `seconds`, keeping the task (and so this handler) alive until then.
    void callAfter(double seconds, std::function<void()> fn);
    void saveValue(const QString& value);
    void removeValueName(const QString& name);

    QPointer<Task> m_task;
    std::shared_ptr<TaskStatus> m_taskStatus;
    bool m_taskFailed = false;
    bool m_hasReceivedOutput = false;
    bool m_hasSentFinishNotification = false;
    QString m_urlTitle;
    QString m_errorTitle;
    QString m_alertTitle;
    QString m_saveValueName;
    QString m_lastCommand;
    QString m_lastMessage;
    std::optional<QStringList> m_stashlineAddPaths;
};
