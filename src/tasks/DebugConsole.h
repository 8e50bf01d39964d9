#pragma once

#include <QColor>
#include <QString>

#include <memory>

class Task;

// The debug console as the task engine sees it. The console window (a widget, outside this
// library) installs itself with setShared(); until then a silent console takes the writes.
class DebugConsole {
public:
    virtual ~DebugConsole() = default;

    static DebugConsole& shared();
    // Null restores the silent console.
    static void setShared(DebugConsole* console);

    // Plain text in a colour.
    virtual void appendDebugOutput(const QString& text, const QColor& color) = 0;
    // Bold text in the log's own colour.
    virtual void appendBoldDebugOutput(const QString& text) = 0;
    virtual void showDebugConsole() = 0;
    // A copy of the task last started, for the "rerun" and "edit" buttons.
    virtual void setLastRunTask(const std::shared_ptr<Task>& task) = 0;
};
