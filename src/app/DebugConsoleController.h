#pragma once

#include "DebugConsole.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QTimer>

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
// last task again. The console takes the log from when it is made; its window is loaded when first
// asked for (a start does not pay for a window nobody has opened yet), and it opens by itself when a
// script fails.
class DebugConsoleController : public QObject, public DebugConsole {
    Q_OBJECT
public:
    // Made once; from then on it is the task engine's console.
    static DebugConsoleController& sharedDebugConsoleController();

    DebugConsoleController();
    ~DebugConsoleController() override;

    // Each of these loads the window.
    QWidget* window();
    // The log, with everything appended so far.
    QPlainTextEdit* debugOutput();
    QPushButton* editLastButton();
    QPushButton* rerunLastButton();
    bool isWindowLoaded() const { return m_window != nullptr; }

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

    // The log keeps a tail: whatever a script prints, the window stays responsive and its memory
    // bounded. Lines beyond the first are dropped from the top; a line longer than the display limit
    // is cut, with a note of how much was left out.
    static constexpr int MaximumLines = 20000;
    static constexpr qsizetype MaximumCharacters = 4 * 1024 * 1024; // 8 MB of UTF-16
    static constexpr qsizetype MaximumLineLength = 10000;
    // Text waiting for the log beyond this is skipped, oldest first, with a note. Text waits while the
    // window is closed (the log is laid out only for someone to see it), so the wait keeps as much as
    // the log would.
    static constexpr qsizetype MaximumPendingCharacters = MaximumCharacters;
    static QString omittedNote(qsizetype characters);
    static QString skippedNote(qsizetype characters);
    const std::shared_ptr<Task>& lastRunTask() const { return m_lastRunTask; }

private:
    struct PendingText {
        QString text;
        bool bold = false;
        QColor color;
    };

    void loadWindow();
    bool isShown() const;
    void append(const QString& text, bool bold, const QColor& color);
    // The text as the log shows it: lines cut at MaximumLineLength.
    QString cutLongLines(const QString& text);
    void dropOldestPendingText();
    void trimLog();
    // Moves waiting text into the log, up to `maxCharacters` of it; the rest follows at once.
    void flushPendingText(qsizetype maxCharacters);
    void refuseRerun(const QString& title, const QString& text);

    std::unique_ptr<Ui::DebugConsoleController> m_ui;
    QWidget* m_window = nullptr;
    // Whether a task has run, which the edit and rerun buttons follow.
    bool m_lastTaskLogged = false;
    std::shared_ptr<Task> m_lastRunTask;
    // Text waits here briefly and goes into the log in one edit: a script that reports thousands of
    // lines a second must not pay for a layout of the log per line.
    QList<PendingText> m_pendingText;
    qsizetype m_pendingCharacters = 0;
    qsizetype m_skippedCharacters = 0;
    // The line being written: its length so far and how much of it was cut off.
    qsizetype m_lineLength = 0;
    qsizetype m_omittedCharacters = 0;
    QTimer m_flushTimer;
};
