#pragma once

#include "DebugConsole.h"
#include "GridAction.h"
#include "NotificationCenter.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

class Task;

// A debug console that keeps what it is told, for tests without the console window.
class RecordingConsole : public DebugConsole {
public:
    struct Entry {
        QString text;
        QColor color;
        bool bold = false;
    };

    void appendDebugOutput(const QString& text, const QColor& color) override { entries.append({text, color, false}); }
    void appendBoldDebugOutput(const QString& text) override { entries.append({text, QColor(), true}); }
    void showDebugConsole() override { ++shown; }
    void setLastRunTask(const std::shared_ptr<Task>& task) override { lastRunTask = task; }

    QString text() const;
    // The plain text written in one colour, in order.
    QString textIn(const QColor& color) const;

    QList<Entry> entries;
    int shown = 0;
    std::shared_ptr<Task> lastRunTask;
};

// Tests of the task engine: a fresh grid database in the test's HOME, a recording console, and a
// record of the engine's notifications. Actions are written into the user actions folder.
class TaskEngineTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A Ruby action "<name>.quorvane" with a complete header and `body` below it.
    void installRubyAction(const QString& name, const QString& body, const QString& extraHeader = QString());
    // A Python bundle "<name>.qvbundle" with its action.py.
    void installPythonAction(const QString& name, const QString& body, const QString& extraHeader = QString());
    // A stored grid action running the action of that name; the copy read back from the database.
    GridActionPtr addGridAction(const QString& type, const QVariantMap& options = {});
    std::shared_ptr<Task> makeTask(const GridActionPtr& gridAction, const QString& event, const QStringList& items = {},
                                   const QVariantMap& variables = {});
    // Runs the task and waits for its "QVTaskFinished"; answers that notification's user info.
    QVariantMap runToCompletion(const std::shared_ptr<Task>& task, int timeoutMs = 30000);
    // Waits until "QVTaskFinished" has been posted for `task`.
    bool waitForFinish(const Task* task, int timeoutMs = 30000);

    QStringList postedNames() const;
    QList<Notification> posted(const QString& name) const;

    RecordingConsole m_console;
    QList<Notification> m_posted;
    QObject m_observer;
    // Files the actions write their findings into.
    QString m_scratch;
};

// Reads a whole UTF-8 file; a null string when it can't be read.
QString readText(const QString& path);
bool writeText(const QString& path, const QString& text);
