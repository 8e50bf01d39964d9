/*
 * Checks, on one offscreen screen, where the status item reports itself to be, which events count
 * as clicks on it, and how a grid opens, closes and moves with it. The tests move the item's
 * window or the pointer, then compare frameOnScreen() with a frame worked out in y-up coordinates.
 * That call also updates lastFrame() and lastScreen(), so earlier calls influence later answers.
 * The cursor, the scheduler and the mouse location source are shared beyond a single test. Delays
 * are crossed by advancing the scheduler instead of waiting.
 */
#include "StatusItem.h"

#include "DetectMouseChangedScreen.h"
#include "GridTestSupport.h"
#include "GridWindow.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "ScreenCoordinates.h"
#include "StatusItemView.h"
#include "StatusItemWindow.h"
#include "WindowLevel.h"

#include <QApplication>
#include <QCursor>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

#include <optional>

namespace {

// One offscreen screen and no tray: the item has its own window.
class StatusItemTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the item is created, so whatever the item schedules already runs on the
        // fake clock.
        Scheduler::shared().useFakeClock(true);
        m_screen = QGuiApplication::primaryScreen()->geometry();
        m_item = std::make_unique<StatusItem>();
        m_item->awakeFromNib();
    }
    void TearDown() override { m_item.reset(); }

    // Window geometry is in Qt coordinates with y growing downwards, while the item answers with y
    // growing upwards. On a screen 800 high, a window 22 high at the top edge gets y = 778.
    QRectF yUp(const QRect& qtRect) const { return ScreenCoordinates::fromQt(QRectF(qtRect)); }
    // The estimate: 500 points left of the right edge, just under the top.
    QRectF estimate() const { return QRectF(m_screen.width() - 500, m_screen.height() - 22, 26, 22); }

    QRect m_screen;
    std::unique_ptr<StatusItem> m_item;
};

TEST_F(StatusItemTest, WithoutATrayTheItemHasItsOwnWindowOnTopAtTheTopRight)
{
    ASSERT_EQ(m_item->statusItem(), nullptr);
    StatusItemWindow* window = m_item->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_STREQ(window->metaObject()->className(), "StatusItemWindow");
    EXPECT_EQ(WindowLevel::get(window), WindowLevel::ProgramWindow);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is left + width - 1, so the + 1 puts the window flush with the right edge:
    // with an available width of 800 starting at 0, right() is 799.
    EXPECT_EQ(window->frameGeometry(), QRect(available.right() + 1 - StatusItemWindow::Width, available.top(),
                                             StatusItemWindow::Width, StatusItemWindow::Height));
    EXPECT_EQ(m_item->view()->window(), window);
    EXPECT_TRUE(m_item->view()->isVisible());
    EXPECT_GE(m_item->view()->imageCount(), 1u);

    // A null screen asks about the screen the pointer is on.
    const std::optional<QRectF> frame = m_item->frameOnScreen(nullptr);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, yUp(window->frameGeometry()));
    EXPECT_EQ(m_item->lastFrame(), *frame);
    EXPECT_EQ(m_item->lastScreen(), QGuiApplication::primaryScreen());
}

// Where the item stands, by where its window is. The frame counts when the point just under its
// bottom left corner is on the pointer's screen and its y is not 0; else the last good frame stands
// in, else the estimate.
struct FrameCase {
    // Also becomes the suffix of the test's name, so it has to be unique and made of letters,
    // digits and underscores.
    const char* what;
    // The window's top left (Qt coordinates); none: hidden.
    std::optional<QPoint> window;
    // Whether frameOnScreen() is first asked with the window in a good place, which leaves a frame
    // to fall back on.
    bool goodFrameBefore;
    enum Answer { Window, LastGood, Estimate } answer;
};

class StatusItemFrameTest : public StatusItemTest, public testing::WithParamInterface<FrameCase> {
protected:
    void SetUp() override
    {
        // Has to run first, because it fills m_screen, which the check below reads.
        StatusItemTest::SetUp();
        // The cases place the window on the offscreen platform's one screen.
        ASSERT_EQ(m_screen, QRect(0, 0, 800, 800));
    }
};

TEST_P(StatusItemFrameTest, FrameOnScreen)
{
    const FrameCase& c = GetParam();
    // frameOnScreen(nullptr) depends on the pointer's screen, so the pointer is put at a known
    // place on it.
    QCursor::setPos(m_screen.center());
    StatusItemWindow* window = m_item->window();
    std::optional<QRectF> good;
    if (c.goodFrameBefore) {
        // No case uses x = 200, so a remembered frame cannot be mistaken for the window's present
        // one.
        window->move(200, 0);
        good = m_item->frameOnScreen(nullptr);
        ASSERT_EQ(*good, yUp(window->frameGeometry()));
    }
    if (c.window)
        window->move(*c.window);
    else
        window->hide();

    const std::optional<QRectF> frame = m_item->frameOnScreen(nullptr);
    ASSERT_TRUE(frame);
    switch (c.answer) {
    case FrameCase::Window:
        EXPECT_EQ(*frame, yUp(window->frameGeometry()));
        EXPECT_EQ(m_item->lastFrame(), *frame);
        break;
    case FrameCase::LastGood:
        EXPECT_EQ(*frame, *good);
        // Falling back leaves the remembered frame as it was; the rejected window frame does not
        // replace it.
        EXPECT_EQ(m_item->lastFrame(), *good);
        break;
    case FrameCase::Estimate:
        // On the 800 x 800 screen this is (300, 778, 26, 22).
        EXPECT_EQ(*frame, estimate());
        EXPECT_TRUE(m_item->lastFrame().isNull());
        // Once forgotten, the last good frame does not come back.
        EXPECT_EQ(*m_item->frameOnScreen(nullptr), estimate());
        break;
    }
    EXPECT_EQ(m_item->lastScreen(), QGuiApplication::primaryScreen());
}

// At (-40, 0) the bottom left corner lies left of the screen, so the answer is the frame
// remembered at x = 200, y = 778. On the bottom edge the window's own frame is expected even when
// an earlier good frame is remembered.
INSTANTIATE_TEST_SUITE_P(Windows, StatusItemFrameTest,
                         testing::Values(FrameCase{"AtTheTop", QPoint(500, 0), false, FrameCase::Window},
                                         FrameCase{"HalfwayDown", QPoint(100, 300), false, FrameCase::Window},
                                         // y-up y = 0: the window sits on the bottom edge, as in a bottom panel; the
                                         // screen is just above it.
                                         FrameCase{"OnTheBottomEdge", QPoint(100, 800 - 22), false, FrameCase::Window},
                                         FrameCase{"OnTheBottomEdgeAfterAGoodFrame", QPoint(100, 800 - 22), true,
                                                   FrameCase::Window},
                                         FrameCase{"LeftOfTheScreen", QPoint(-40, 0), true, FrameCase::LastGood},
                                         FrameCase{"Hidden", std::nullopt, false, FrameCase::Estimate},
                                         FrameCase{"HiddenAfterAGoodFrame", std::nullopt, true, FrameCase::LastGood}),
                         [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.what); });

// With the window hidden and no good frame, the pointer position noted by trayActivated() takes
// the place of the estimate. Each activation replaces the previous position.
TEST_F(StatusItemTest, WithoutAFrameThePointerAtTheClickMarksTheItem)
{
    m_item->window()->hide();
    int clicks = 0;
    QObject::connect(m_item.get(), &StatusItem::clicked, [&clicks] { ++clicks; });

    struct Click {
        QSystemTrayIcon::ActivationReason reason;
        QPoint pointer;
        bool isClick;
    };
    // Left, right and double clicks are clicks; the middle button only marks the place.
    const Click clicksTable[] = {{QSystemTrayIcon::Trigger, QPoint(600, 10), true},
                                 {QSystemTrayIcon::Context, QPoint(610, 11), true},
                                 {QSystemTrayIcon::DoubleClick, QPoint(620, 12), true},
                                 {QSystemTrayIcon::MiddleClick, QPoint(630, 13), false}};
    int expected = 0;
    for (const Click& click : clicksTable) {
        QCursor::setPos(click.pointer);
        m_item->trayActivated(click.reason);
        // The running total goes 1, 2, 3 and stays at 3 for the middle button, which still has to
        // update the position checked below.
        expected += click.isClick ? 1 : 0;
        EXPECT_EQ(clicks, expected) << click.reason;
        const QPointF p = ScreenCoordinates::pointFromQt(QPointF(click.pointer));
        ASSERT_TRUE(m_item->pointerAtActivation());
        EXPECT_EQ(*m_item->pointerAtActivation(), p);
        // A 26 x 22 frame centred on the pointer. On a screen 800 high, the pointer at (600, 10)
        // becomes (600, 790) and the frame starts at (587, 779).
        EXPECT_EQ(*m_item->frameOnScreen(nullptr), QRectF(p.x() - 13, p.y() - 11, 26, 22)) << click.reason;
    }

    // A click near the bottom edge (a panel along the bottom) marks the item there too.
    QCursor::setPos(QPoint(300, m_screen.height() - 2));
    m_item->trayActivated(QSystemTrayIcon::Trigger);
    // Two pixels above the bottom edge is y = 2, and 2 - 11 = -9: the frame may reach below the
    // screen and is not pushed back onto it.
    EXPECT_EQ(*m_item->frameOnScreen(nullptr), QRectF(287, -9, 26, 22));
    EXPECT_EQ(m_item->lastFrame(), QRectF(287, -9, 26, 22));
}

TEST_F(StatusItemTest, ClicksOnTheOwnWindowAreClicksOfTheItem)
{
    int clicks = 0;
    QObject::connect(m_item.get(), &StatusItem::clicked, [&clicks] { ++clicks; });
    StatusItemView* view = m_item->view();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(13, 8), view->mapToGlobal(QPointF(13, 8)), button, button,
                          Qt::NoModifier);
        // sendEvent() delivers before it returns, so the clicks can be counted without running an
        // event loop.
        QApplication::sendEvent(view, &press);
    }
    EXPECT_EQ(clicks, 2);
}

TEST_F(StatusItemTest, MouseWatchStaysOffWithOneScreen)
{
    int posted = 0;
    QObject guard;
    NotificationCenter::defaultCenter().addObserver(&guard, QStringLiteral("QVMouseChangedScreen"), nullptr,
                                                    [&posted](const Notification&) { ++posted; });
    DetectMouseChangedScreen::setMouseLocationSource([] { return std::optional<QPoint>(QPoint(5, 5)); });
    DetectMouseChangedScreen watcher;
    watcher.setupDetectMouseChangedScreenTimer();
    // The same call turns a watcher on when there are two screens; with one, the pointer has no
    // other screen to go to.
    EXPECT_FALSE(watcher.isWatching());
    Scheduler::shared().advance(3);
    EXPECT_EQ(posted, 0);
    EXPECT_FALSE(m_item->mouseScreenWatcher()->isWatching());
    // The source belongs to the class, not to one watcher, so it would otherwise stay in place for
    // later tests.
    DetectMouseChangedScreen::setMouseLocationSource({});
}

// The item and a grid: drags over the item open the grid, and the grid follows the item.
class StatusItemGridTest : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        storeTiles(2, 5);
        m_item = std::make_unique<StatusItem>();
        m_item->awakeFromNib();
        // The controller gets a plain pointer; the fixture keeps ownership of the item.
        m_controller->setStatusItem(m_item.get());
        m_controller->prepareGrid();
        // Lets work that falls due during the set-up run now, so the tests start their own delays
        // from a settled state.
        Scheduler::shared().advance(1);
    }
    void TearDown() override
    {
        // Detached before the item is destroyed, so the controller is not left with a dangling
        // pointer; the base fixture is torn down last.
        m_controller->setStatusItem(nullptr);
        m_item.reset();
        GridFixture::TearDown();
    }

    std::unique_ptr<StatusItem> m_item;
};

TEST_F(StatusItemGridTest, ADragOverTheItemOpensTheGridWhichClosesAfterTheDragLeft)
{
    StatusItemView* view = m_item->view();
    QMimeData mime;
    mime.setText(QStringLiteral("some text"));
    QDragEnterEvent enter(QPoint(13, 8), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The grid has to be open as soon as the event is handled, with no advance of the clock.
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(m_controller->isGridOpen());
    EXPECT_TRUE(m_controller->isMouseOverStatusItem());
    EXPECT_TRUE(m_controller->gridWindow()->isVisible());

    QDragLeaveEvent leave;
    QApplication::sendEvent(view, &leave);
    EXPECT_FALSE(m_controller->isMouseOverStatusItem());
    // The two advances stop 0.01 before and 0.01 after the delay, so the grid must close within
    // that narrow span and not at the moment the drag leaves.
    Scheduler::shared().advance(GridController::HideAfterDragExitedDelay - 0.01);
    EXPECT_TRUE(m_controller->isGridOpen());
    Scheduler::shared().advance(0.02);
    EXPECT_FALSE(m_controller->isGridOpen());
}

TEST_F(StatusItemGridTest, TheOpenGridFollowsTheItemWhenItMoves)
{
    QCursor::setPos(QPoint(400, 400));
    m_controller->openGrid();
    // Reads the frame afresh on each call, so it can be compared before and after the grid moves.
    const auto centreX = [this] {
        const QRectF frame = m_controller->gridWindow()->frame();
        return frame.x() + frame.width() / 2;
    };
    StatusItemWindow* window = m_item->window();
    window->move(300, 0);
    Scheduler::shared().advance(StatusItem::FrameChangedDelay - 0.01);
    // The item started at the right edge, so a centre right of 400 shows that the grid has not yet
    // followed it to x = 300.
    EXPECT_GT(centreX(), 400) << "the grid waits";
    Scheduler::shared().advance(0.02);
    const QRectF item = *m_item->frameOnScreen(nullptr);
    // Only the horizontal centres are compared, with a tolerance of one point.
    EXPECT_NEAR(centreX(), item.x() + item.width() / 2, 1.0);
}

} // namespace
