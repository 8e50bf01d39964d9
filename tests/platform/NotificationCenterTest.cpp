/*
 * Checks name-based notification delivery by registering lambdas for QObject observers, posting,
 * and reading what the lambdas recorded. The results are read right after each post with no event
 * loop in between, so delivery has to be synchronous. Each test builds its own center, so
 * registrations don't carry over.
 */
#include "NotificationCenter.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

TEST(NotificationCenterTest, DeliversByExactNameWithObjectAndUserInfo)
{
    NotificationCenter center;
    QObject observer, poster;
    QList<Notification> got;
    center.addObserver(&observer, QStringLiteral("QVTaskFinished"), nullptr,
                       [&](const Notification& n) { got << n; });
    // Two near misses go first, a longer name and another letter case; a prefix or
    // case-insensitive match would push the count past one.
    center.postNotification(QStringLiteral("QVTaskFinishedX"), &poster);
    center.postNotification(QStringLiteral("qvtaskfinished"), &poster);
    center.postNotification(QStringLiteral("QVTaskFinished"), &poster, {{QStringLiteral("lastCommand"), QStringLiteral("Text")}});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].object, &poster);
    EXPECT_EQ(got[0].userInfo.value(QStringLiteral("lastCommand")).toString(), QStringLiteral("Text"));
}

TEST(NotificationCenterTest, SenderFilterAndRemoval)
{
    NotificationCenter center;
    QObject observer, a, b;
    int fromA = 0, any = 0;
    center.addObserver(&observer, QStringLiteral("N"), &a, [&](const Notification&) { ++fromA; });
    // A null sender accepts both posts, so this one counts 2 while the one filtered on a stays at
    // 1.
    center.addObserver(&observer, QStringLiteral("N"), nullptr, [&](const Notification&) { ++any; });
    center.postNotification(QStringLiteral("N"), &a);
    center.postNotification(QStringLiteral("N"), &b);
    EXPECT_EQ(fromA, 1);
    EXPECT_EQ(any, 2);
    center.removeObserver(&observer, QStringLiteral("N"));
    center.postNotification(QStringLiteral("N"), &a);
    EXPECT_EQ(any, 2);
}

TEST(NotificationCenterTest, DestroyedObserversAreDroppedEvenDuringDelivery)
{
    NotificationCenter center;
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    int secondCalls = 0;
    // The first observer destroys the second one before it would be called.
    center.addObserver(first.get(), QStringLiteral("N"), nullptr, [&](const Notification&) { second.reset(); });
    center.addObserver(second.get(), QStringLiteral("N"), nullptr, [&](const Notification&) { ++secondCalls; });
    center.postNotification(QStringLiteral("N"));
    EXPECT_EQ(secondCalls, 0);
    first.reset();
    // The count is read after one more post, so entries may be dropped either when the observer
    // dies or at the next delivery.
    center.postNotification(QStringLiteral("N"));
    EXPECT_EQ(center.observerCount(QStringLiteral("N")), 0);
}
