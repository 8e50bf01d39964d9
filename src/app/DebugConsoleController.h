#pragma once

#include "DebugConsole.h"

#include <QObject>

#include <memory>

class QPlainTextEdit;
class QPushButton;
class QWidget;
class Task;

namespace Ui {
class DebugConsoleController;
}

// The debug console window: one log of every task (launch line, masked description, the script's
// output, completion line) and three buttons: clear the log, edit the last task's script, run the
// last task again. The window is loaded when the console is made, so the log can be written before
// it is ever shown; it opens by itself when a script fails.
class DebugConsoleController : public QObject, public DebugConsole {
    Q_OBJECT
public:
    // Made once; from then on it is the task engine's console.
    static DebugConsoleController& sharedDebugConsoleController();

    DebugConsoleController();
    ~DebugConsoleController() override;

    QWidget* window() const { return m_window; }
    QPlainTextEdit* debugOutput() const;
    QPushButton* editLastButton() const;
    QPushButton* rerunLastButton() const;

    // Does nothing while the window is visible; otherwise centres it, brings it to the front and
    // closes the grid.
    void showDebugConsole() override;
    void appendDebugOutput(const QString& text, const QColor& color) override;
    // Bold, in the log's own colour; enables the two buttons.
    void appendBoldDebugOutput(const QString& text) override;
    void scrollToBottom();

    void clear();
    void editLast();
    void rerunLast();

    void setLastRunTask(const std::shared_ptr<Task>& task) override { m_lastRunTask = task; }
    const std::shared_ptr<Task>& lastRunTask() const { return m_lastRunTask; }

private:
    void append(const QString& text, bool bold, const QColor& color);
    void refuseRerun(const QString& title, const QString& text);

    std::unique_ptr<Ui::DebugConsoleController> m_ui;
    QWidget* m_window = nullptr;
    std::shared_ptr<Task> m_lastRunTask;
};
