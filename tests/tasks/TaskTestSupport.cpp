/*
 * Runs real tasks against a fresh grid database and records what the engine posts and prints. A
 * test typically installs an action file, stores a grid action whose type is that action's name,
 * builds a task from it and runs it to completion. The observers set up for each test append to
 * m_posted, and the waiting and lookup helpers search that record. It is emptied only with the
 * fixture, so it covers the whole test.
 */
#include "TaskTestSupport.h"

#include "ActionFileParser.h"
#include "BundleLocator.h"
#include "DirectoryLocations.h"
#include "GridDatabase.h"
#include "Sound.h"
#include "Task.h"
#include "TaskEngineHooks.h"
#include "TaskRunner.h"
#include "TasksController.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>

namespace {
// Builds the comment block that both Ruby and Python actions start with. The extra text goes in
// unchanged after the fixed lines, so it must bring its own "# " prefix, and a blank line then
// separates the header from the body.
QString header(const QString& name, const QString& extra)
{
    QString h = QStringLiteral("# Quorvane Action Info\n"
                               "# Name: %1\n"
                               "# Description: A test action.\n"
                               "# Handles: Files, Text\n"
                               "# Creator: Quorvane tests\n"
                               "# URL: https://example.invalid/tests\n")
                    .arg(name);
    if (!extra.isEmpty())
        h += extra + QLatin1Char('\n');
    return h + QLatin1Char('\n');
}
} // namespace

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool writeText(const QString& path, const QString& text)
{
    // Creates missing parent folders, which a new bundle needs because its script sits inside a
    // folder of its own.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An empty text writes 0 bytes and still succeeds; write() answers -1 on an error.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// Joins bold and plain entries in the order they came, adding no separators.
QString RecordingConsole::text() const
{
    QString all;
    for (const Entry& e : entries)
        all += e.text;
    return all;
}

QString RecordingConsole::textIn(const QColor& color) const
{
    QString all;
    for (const Entry& e : entries) {
        // Bold entries carry a default QColor, so the flag is tested too; otherwise asking for a
        // default colour would return them.
        if (!e.bold && e.color == color)
            all += e.text;
    }
    return all;
}

void TaskEngineTest::SetUp()
{
    // The reset comes before the load, so nothing from an earlier test's database object is
    // carried over.
    GridDatabase::resetSharedGridDatabase();
    GridDatabase::sharedGridDatabase().loadDatabase();
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    DebugConsole::setShared(&m_console);
    Sound::setPlayer([](const QString&) {});
    m_scratch = TestEnvironment::home() + QStringLiteral("/scratch");
    QDir().mkpath(m_scratch);
    for (const char* name : {"QVTaskFinished", "QVAllTasksCompleted", "QVTaskShowExitStatus", "QVTaskShowedAlert",
                             "QVTasksDeterminateUpdated", "QVTasksOverallProgressUpdated"}) {
        NotificationCenter::defaultCenter().addObserver(&m_observer, QString::fromLatin1(name), nullptr,
                                                        [this](const Notification& n) { m_posted.append(n); });
    }
}

void TaskEngineTest::TearDown()
{
    // Every task this test started must have completed.
    EXPECT_TRUE(TestEnvironment::waitUntil([] { return !TasksController::sharedTasksController().hasTasks(); }, 20000));
    // Observers and console are detached only after the wait above, because running tasks still
    // write to them, and before the fixture that owns them is destroyed.
    NotificationCenter::defaultCenter().removeObserver(&m_observer);
    DebugConsole::setShared(nullptr);
    Sound::setPlayer({});
    TaskEngineHooks::shared() = TaskEngineHooks();
    BundleLocator::setExecutablesPath(QString());
    BundleLocator::setResourcesPath(QString());
    GridDatabase::resetSharedGridDatabase();
}

void TaskEngineTest::installRubyAction(const QString& name, const QString& body, const QString& extraHeader)
{
    const QString path =
        DirectoryLocations::userActionsDirectory() + QLatin1Char('/') + name + QStringLiteral(".quorvane");
    // A failed ASSERT leaves just this helper, not the calling test, which carries on.
    ASSERT_TRUE(writeText(path, header(name, extraHeader) + body));
    // Dropped after the write, so the next lookup reads the folder with the new file in it.
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
}

void TaskEngineTest::installPythonAction(const QString& name, const QString& body, const QString& extraHeader)
{
    // The name goes to the bundle folder and the script is always action.py: "Zip" gives
    // "Zip.qvbundle/action.py".
    const QString path =
        DirectoryLocations::userActionsDirectory() + QLatin1Char('/') + name + QStringLiteral(".qvbundle/action.py");
    ASSERT_TRUE(writeText(path, header(name, extraHeader) + body));
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
}

GridActionPtr TaskEngineTest::addGridAction(const QString& type, const QVariantMap& options)
{
    auto gridAction = std::make_shared<GridAction>();
    gridAction->setName(type);
    gridAction->setType(type);
    gridAction->setCategory(ActionsCategoryId);
    // Positions count from 0, so the current count puts the action last: with 3 stored, the new
    // one gets position 3.
    gridAction->setPosition(GridDatabase::sharedGridDatabase().getNumActionsForCategoryId(ActionsCategoryId));
    gridAction->setExtraVariables(options);
    gridAction->setUsingDefaultIcon(true);
    if (!gridAction->createWithReload(false))
        return nullptr;
    // The lookup goes by type alone, so give each stored action in a test its own type.
    return GridDatabase::sharedGridDatabase().getGridActionWithType(type);
}

// Only prepares the task; nothing runs until run() or runToCompletion() is called.
std::shared_ptr<Task> TaskEngineTest::makeTask(const GridActionPtr& gridAction, const QString& event,
                                               const QStringList& items, const QVariantMap& variables)
{
    std::shared_ptr<Task> task = Task::create();
    task->setGridAction(gridAction);
    task->setEvent(event);
    task->setItems(items);
    task->setVariables(variables);
    return task;
}

bool TaskEngineTest::waitForFinish(const Task* task, int timeoutMs)
{
    return TestEnvironment::waitUntil(
        [&] {
            // Each poll searches the whole record, so a task that finished before the wait began
            // is found as well. An earlier run of the same task would also match, so use a new
            // task for each run.
            for (const Notification& n : m_posted) {
                if (n.name == QLatin1String("QVTaskFinished") &&
                    n.userInfo.value(QStringLiteral("task")).value<Task*>() == task)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

QVariantMap TaskEngineTest::runToCompletion(const std::shared_ptr<Task>& task, int timeoutMs)
{
    task->run();
    EXPECT_TRUE(waitForFinish(task.get(), timeoutMs)) << "the task did not finish; console:\n"
                                                      << m_console.text().toStdString();
    // Takes the first match. After a timeout there is none, so the test fails but continues with
    // an empty map.
    for (const Notification& n : m_posted) {
        if (n.name == QLatin1String("QVTaskFinished") &&
            n.userInfo.value(QStringLiteral("task")).value<Task*>() == task.get())
            return n.userInfo;
    }
    return {};
}

// Keeps posting order and repeats, so tests can check both sequence and count.
QStringList TaskEngineTest::postedNames() const
{
    QStringList names;
    for (const Notification& n : m_posted)
        names << n.name;
    return names;
}

QList<Notification> TaskEngineTest::posted(const QString& name) const
{
    QList<Notification> found;
    for (const Notification& n : m_posted) {
        if (n.name == name)
            found << n;
    }
    return found;
}
