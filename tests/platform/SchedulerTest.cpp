/*
 * Drives the shared scheduler with a fake clock that moves only through advance, so delays and
 * repeats are checked without real waiting. The last test uses no fixture: it needs the real clock
 * and an event loop that runs while it waits.
 */
#include "Scheduler.h"
#include "TestEnvironment.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

class SchedulerTest : public testing::Test {
protected:
    // The scheduler is shared between tests, and the absolute times expected below hold only if
    // this call starts the clock at 0.
    void SetUp() override { sched.useFakeClock(true); }
    Scheduler& sched = Scheduler::shared();
};

TEST_F(SchedulerTest, DelayedCallsRunInTimeOrderWhenTheClockPassesThem)
{
    QStringList order;
    // Registered latest first, so running in registration order would fail. Two steps of 0.1 reach
    // exactly 0.2, which already counts as due for the alert.
    sched.callAfter(0.4, [&] { order << QStringLiteral("sound"); });
    sched.callAfter(0.2, [&] { order << QStringLiteral("alert"); });
    sched.callAfter(0.0, [&] { order << QStringLiteral("now"); });
    sched.advance(0.1);
    EXPECT_EQ(order, QStringList{QStringLiteral("now")});
    sched.advance(0.1);
    EXPECT_EQ(order, (QStringList{QStringLiteral("now"), QStringLiteral("alert")}));
    sched.advance(1.0);
    EXPECT_EQ(order, (QStringList{QStringLiteral("now"), QStringLiteral("alert"), QStringLiteral("sound")}));
}

TEST_F(SchedulerTest, CallsSeeTheClockAtTheirOwnDueTime)
{
    double seen = -1;
    sched.callAfter(0.25, [&] { seen = sched.now(); });
    sched.advance(5);
    EXPECT_DOUBLE_EQ(seen, 0.25);
    EXPECT_DOUBLE_EQ(sched.now(), 5);
}

TEST_F(SchedulerTest, RepeatingTimerFiresOncePerIntervalUntilCancelled)
{
    int ticks = 0;
    const auto id = sched.callEvery(0.5, [&] { ++ticks; });
    // Ticks fall at 0.5, 1.0, 1.5 and 2.0, so the one on the end of the advance is included.
    sched.advance(2.0);
    EXPECT_EQ(ticks, 4);
    sched.cancel(id);
    sched.advance(2.0);
    EXPECT_EQ(ticks, 4);
    EXPECT_FALSE(sched.isPending(id));
}

TEST_F(SchedulerTest, CallDroppedWhenItsContextIsDestroyed)
{
    int calls = 0;
    auto context = std::make_unique<QObject>();
    sched.callAfter(1, [&] { ++calls; }, context.get());
    sched.callEvery(1, [&] { ++calls; }, context.get());
    context.reset();
    sched.advance(3);
    EXPECT_EQ(calls, 0);
}

TEST_F(SchedulerTest, CallScheduledFromACallRunsInTheSameAdvanceWhenDue)
{
    QStringList order;
    sched.callAfter(0.1, [&] {
        order << QStringLiteral("first");
        // Due at 0.1 + 0.1 = 0.2, inside the advance. If the clock jumped to 0.3 before running
        // calls, this would be due at 0.4 and be missed.
        sched.callAfter(0.1, [&] { order << QStringLiteral("second"); });
    });
    sched.advance(0.3);
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST(SchedulerRealClock, DelayedCallRunsFromTheEventLoop)
{
    Scheduler& sched = Scheduler::shared();
    bool ran = false;
    const double start = sched.now();
    sched.callAfter(0.02, [&] { ran = true; });
    EXPECT_FALSE(ran);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return ran; }, 2000));
    // Leaves 1 ms of tolerance for a timer that fires slightly early.
    EXPECT_GE(sched.now() - start, 0.019);
}
