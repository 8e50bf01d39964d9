/*
 * Drives the shared task status list through the life of its rows: stacking, removal, cancelling,
 * overall progress and lookup by index. The list is one shared object that outlives each test, so
 * the fixture empties it again afterwards. A fake clock makes fades end only when a test advances
 * the scheduler, while the area heights and two kinds of notification are recorded in the fixture
 * for comparison.
 */
#include "Log.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "TaskEngineHooks.h"
#include "TaskStatus.h"
#include "TaskStatusController.h"

#include <gtest/gtest.h>

class TaskStatusControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        Scheduler::shared().useFakeClock(true);
        TaskEngineHooks::shared().setProgressAreaHeight = [this](double h) { m_heights << h; };
        // With nullptr as the object, notifications arrive whichever row sent them.
        for (const char* name : {"QVTaskShowExitStatus", "QVTasksOverallProgressUpdated"}) {
            NotificationCenter::defaultCenter().addObserver(&m_observer, QString::fromLatin1(name), nullptr,
                                                            [this](const Notification& n) { m_posted << n; });
        }
    }

    void TearDown() override
    {
        // Rows left behind would shift the offsets, heights and counts that the next test expects.
        for (const auto& row : list().taskStatuses())
            row->finishWithFade(false);
        // Lets pending removals run while the hook and the observers are still in place.
        Scheduler::shared().advance(1);
        NotificationCenter::defaultCenter().removeObserver(&m_observer);
        // The hook captures this fixture, so it must be replaced before the fixture is destroyed.
        TaskEngineHooks::shared() = TaskEngineHooks();
    }

    static TaskStatusController& list() { return TaskStatusController::sharedTaskStatusController(); }

    QList<double> m_heights;
    QList<Notification> m_posted;
    QObject m_observer;
};

TEST_F(TaskStatusControllerTest, RowsStackDownwardsAndSizeTheArea)
{
    const auto first = list().newTaskWithIcon(QImage());
    const auto second = list().newTaskWithIcon(QImage());
    EXPECT_EQ(first->topOffset(), 0);
    // Each row is 55 high, so row 1 starts at 55 and two rows need an area of 110.
    EXPECT_EQ(second->topOffset(), 55);
    EXPECT_EQ(first->statusText(), QStringLiteral("Task 1"));
    EXPECT_EQ(second->statusText(), QStringLiteral("Task 2"));
    EXPECT_EQ(m_heights, (QList<double>{55, 110}));
    EXPECT_EQ(list().getTaskPosition(second.get()), 1);
}

TEST_F(TaskStatusControllerTest, RemovingTheMiddleRowFadesThenSlidesTheLaterRowsUp)
{
    const auto a = list().newTaskWithIcon(QImage());
    const auto b = list().newTaskWithIcon(QImage());
    const auto c = list().newTaskWithIcon(QImage());
    QList<std::pair<int, bool>> cMoves;
    // Declared after cMoves, so it is destroyed first and disconnects the lambda before the list
    // it writes to goes away.
    QObject context;
    QObject::connect(c.get(), &TaskStatus::movedUp, &context, [&](int points, bool animate) {
        cMoves.append({points, animate});
    });
    // Drops the heights from the three additions, leaving just the one the removal reports: 2 rows
    // of 55 make 110.
    m_heights.clear();
    b->finishWithFade(true);
    EXPECT_TRUE(b->taskFinishing());
    // At 0.2 s the fading row still counts; by 0.25 s in all it has left the list.
    Scheduler::shared().advance(0.2);
    EXPECT_EQ(list().numTasks(), 3);
    Scheduler::shared().advance(0.05);
    EXPECT_EQ(list().numTasks(), 2);
    EXPECT_EQ(list().getTaskPosition(b.get()), -1);
    EXPECT_EQ(a->topOffset(), 0);
    EXPECT_EQ(c->topOffset(), 55);
    // Row c goes from 110 to 55 in a single animated move of 55 points.
    EXPECT_EQ(cMoves, (QList<std::pair<int, bool>>{{55, true}}));
    EXPECT_EQ(m_heights, QList<double>{110});
}

TEST_F(TaskStatusControllerTest, ARowWithoutRunnerCancelsItselfAsAFailureOnce)
{
    const auto row = list().newTaskWithIcon(QImage());
    row->cancel();
    // The second call must post nothing, so one notification remains.
    row->cancel();
    ASSERT_EQ(m_posted.size(), 1);
    EXPECT_EQ(m_posted[0].name, QStringLiteral("QVTaskShowExitStatus"));
    EXPECT_EQ(m_posted[0].object, row.get());
    EXPECT_EQ(m_posted[0].userInfo.value(QStringLiteral("success")).toInt(), 0);
    Scheduler::shared().advance(0.25);
    EXPECT_EQ(list().numTasks(), 0);
}

TEST_F(TaskStatusControllerTest, OverallProgressCountsIndeterminateRowsAsComplete)
{
    const auto measured = list().newTaskWithIcon(QImage());
    const auto spinning = list().newTaskWithIcon(QImage());
    // A new row counts as determinate until told otherwise.
    EXPECT_TRUE(list().hasDeterminateTasks());
    EXPECT_EQ(list().overallProgress(), 0.0);
    spinning->setIndeterminate(true);
    measured->setProgress(40);
    EXPECT_TRUE(list().hasDeterminateTasks());
    // The indeterminate row counts as 100 and the measured one as 40, so the mean is (100 + 40) /
    // 2 = 70.
    ASSERT_FALSE(m_posted.isEmpty());
    EXPECT_EQ(m_posted.last().name, QStringLiteral("QVTasksOverallProgressUpdated"));
    EXPECT_DOUBLE_EQ(m_posted.last().userInfo.value(QStringLiteral("progress")).toDouble(), 70.0);
    measured->setIndeterminate(true);
    EXPECT_FALSE(list().hasDeterminateTasks());
}

TEST_F(TaskStatusControllerTest, AskingForARowOutsideTheListLogsAndAnswersNone)
{
    QStringList logged;
    Log::setSink([&](const QString& line) { logged << line; });
    list().newTaskWithIcon(QImage());
    EXPECT_FALSE(list().getTask(5));
    EXPECT_FALSE(list().getTask(-1));
    EXPECT_TRUE(list().getTask(0));
    // Index 5 was asked for before -1, so its message is the first one logged.
    EXPECT_EQ(logged.first(), QStringLiteral("TaskID 5 does not exist"));
}
