#include "StatusItem.h"

#include "DetectMouseChangedScreen.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "ScreenCoordinates.h"
#include "StatusItemWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Two offscreen screens side by side (tests/fixtures/screens/two-screens.json): "Left", the
// primary, 1024 x 768, and "Right", 800 x 600, top edges level.
class StatusItemScreensTest : public testing::Test {
protected:
    void SetUp() override
    {
        Scheduler::shared().useFakeClock(true);
        const QList<QScreen*> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2) << "run with -platform offscreen:configfile=two-screens.json";
        m_left = screens[0];
        m_right = screens[1];
        ASSERT_EQ(m_right->geometry(), QRect(1024, 0, 800, 600));
        DetectMouseChangedScreen::setMouseLocationSource([this] { return m_pointer; });
        QCursor::setPos(100, 100);
        m_item = std::make_unique<StatusItem>();
        m_item->awakeFromNib();
    }
    void TearDown() override
    {
        m_item.reset();
        DetectMouseChangedScreen::setMouseLocationSource({});
    }

    // The screens `watcher` posts, in order.
    std::vector<QScreen*>& postsOf(DetectMouseChangedScreen& watcher)
    {
        NotificationCenter::defaultCenter().addObserver(
            &m_guard, QStringLiteral("QVMouseChangedScreen"), &watcher, [this](const Notification& n) {
                m_posted.push_back(n.userInfo.value(QStringLiteral("screen")).value<QScreen*>());
            });
        return m_posted;
    }

    QObject m_guard;
    std::vector<QScreen*> m_posted;
    std::optional<QPoint> m_pointer = QPoint(100, 100);
    QScreen* m_left = nullptr;
    QScreen* m_right = nullptr;
    std::unique_ptr<StatusItem> m_item;
};

TEST_F(StatusItemScreensTest, FrameOnAScreenWithoutTheItemFallsBackToTheLastGoodFrameThenTheEstimate)
{
    // y up: the primary screen's bottom edge is y = 0, so both top edges are at 768.
    const QRectF window = ScreenCoordinates::fromQt(QRectF(m_item->window()->frameGeometry()));
    const QRectF leftEstimate(1024 - 500, 768 - 22, 26, 22);
    const QRectF rightEstimate(1024 + 800 - 500, 768 - 22, 26, 22);
    struct Step {
        const char* what;
        QPoint pointer;
        QScreen* screen;
        QRectF answer;
        QScreen* lastScreen;
    };
    const std::vector<Step> steps = {
        {"pointer by the item", QPoint(500, 300), nullptr, window, m_left},
        {"pointer on the other screen, asked for the item's", QPoint(1300, 300), m_left, window, m_left},
        {"pointer on the other screen, asked for it", QPoint(1300, 300), nullptr, rightEstimate, m_right},
        {"the good frame was forgotten", QPoint(1300, 300), m_left, leftEstimate, m_left},
        {"pointer back on the item's screen", QPoint(500, 300), m_right, window, m_right},
        // Below the right screen, which is shorter: on no screen at all.
        {"pointer on no screen", QPoint(1300, 700), nullptr, leftEstimate, nullptr},
    };
    for (const Step& step : steps) {
        QCursor::setPos(step.pointer);
        EXPECT_EQ(*m_item->frameOnScreen(step.screen), step.answer) << step.what;
        EXPECT_EQ(m_item->lastScreen(), step.lastScreen) << step.what;
    }
}

TEST_F(StatusItemScreensTest, WatcherPostsWhenThePointerChangesScreen)
{
    DetectMouseChangedScreen watcher;
    std::vector<QScreen*>& posted = postsOf(watcher);
    EXPECT_TRUE(m_item->mouseScreenWatcher()->isWatching()) << "the item watches from the start";

    watcher.setNeeded(true);
    watcher.setupDetectMouseChangedScreenTimer();
    ASSERT_TRUE(watcher.isWatching());
    Scheduler& scheduler = Scheduler::shared();
    scheduler.advance(DetectMouseChangedScreen::CheckInterval - 0.01);
    EXPECT_TRUE(posted.empty());
    scheduler.advance(0.02);
    EXPECT_EQ(posted, std::vector<QScreen*>{m_left}) << "the first check always posts";
    scheduler.advance(2);
    EXPECT_EQ(posted.size(), 1u);

    m_pointer = QPoint(1500, 100);
    scheduler.advance(0.5);
    EXPECT_EQ(posted, (std::vector<QScreen*>{m_left, m_right}));
    EXPECT_EQ(watcher.lastScreen(), m_right);

    // Off every screen, or with the pointer unknown, nothing changes.
    m_pointer = QPoint(1500, 700);
    scheduler.advance(1);
    m_pointer = std::nullopt;
    scheduler.advance(1);
    EXPECT_EQ(posted.size(), 2u);

    // A restart forgets the screen: the next check posts although the pointer stayed.
    m_pointer = QPoint(1500, 100);
    scheduler.advance(1);
    EXPECT_EQ(posted.size(), 2u);
    watcher.setupDetectMouseChangedScreenTimer();
    scheduler.advance(0.5);
    EXPECT_EQ(posted, (std::vector<QScreen*>{m_left, m_right, m_right}));
}

// The pointer is read only while something needs its screen; an idle program keeps no timer.
TEST_F(StatusItemScreensTest, WatcherReadsThePointerOnlyWhileNeeded)
{
    DetectMouseChangedScreen watcher;
    std::vector<QScreen*>& posted = postsOf(watcher);
    Scheduler& scheduler = Scheduler::shared();
    EXPECT_FALSE(m_item->mouseScreenWatcher()->isChecking()) << "nothing needs the item's watcher at start";

    watcher.setupDetectMouseChangedScreenTimer();
    EXPECT_TRUE(watcher.isWatching());
    EXPECT_FALSE(watcher.isChecking());
    m_pointer = QPoint(1500, 100);
    scheduler.advance(5);
    EXPECT_TRUE(posted.empty());

    // The screen when the need begins is where changes count from.
    watcher.setNeeded(true);
    EXPECT_TRUE(watcher.isChecking());
    EXPECT_EQ(watcher.lastScreen(), m_right);
    scheduler.advance(2);
    EXPECT_TRUE(posted.empty());
    m_pointer = QPoint(100, 100);
    scheduler.advance(DetectMouseChangedScreen::CheckInterval);
    EXPECT_EQ(posted, std::vector<QScreen*>{m_left});

    // A change of screens while needed restarts the checks, and the first one posts.
    watcher.setupDetectMouseChangedScreenTimer();
    EXPECT_TRUE(watcher.isChecking());
    scheduler.advance(DetectMouseChangedScreen::CheckInterval);
    EXPECT_EQ(posted, (std::vector<QScreen*>{m_left, m_left}));

    watcher.setNeeded(false);
    EXPECT_FALSE(watcher.isChecking());
    m_pointer = QPoint(1500, 100);
    scheduler.advance(5);
    EXPECT_EQ(posted.size(), 2u);
    watcher.setupDetectMouseChangedScreenTimer();
    EXPECT_FALSE(watcher.isChecking()) << "a change of screens starts nothing while not needed";
}

} // namespace
