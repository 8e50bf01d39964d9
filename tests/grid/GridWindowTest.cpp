/*
 * Checks the grid's two windows: their flags, levels and opacity, which frames the grid window
 * accepts, and when the events window closes the grid. Timed cases advance the fake clock by hand,
 * so a check can fall exactly before or after a deadline. Cases about closing first store tiles,
 * prepare the grid and open it, then call checkMouseButton themselves instead of sending mouse
 * events.
 */
#include "GridTestSupport.h"

#include "GlobalPointer.h"
#include "GridEventsWindow.h"
#include "GridWindow.h"
#include "ProgramWindows.h"
#include "Scheduler.h"
#include "ScreenCoordinates.h"
#include "WindowLevel.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class GridWindowTest : public GridFixture {};

TEST_F(GridWindowTest, WindowsAreTranslucentPanelsAtTheirLevels)
{
    struct Case {
        const char* what;
        TransparentWindow* window;
        int level;
        bool ignoresMouse;
        double opacity;
    };
    // The events window sits one level above the grid window and takes the mouse, while the grid
    // window lets input through.
    const Case cases[] = {
        {"grid window", m_controller->gridWindow(), 24, true, 1.0},
        {"events window", m_controller->gridEventsWindow(), 25, false, 0.2},
    };
    for (const Case& c : cases) {
        const Qt::WindowFlags flags = c.window->windowFlags();
        EXPECT_EQ(WindowLevel::get(c.window), c.level) << c.what;
        EXPECT_TRUE(flags.testFlag(Qt::Tool)) << c.what;
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint)) << c.what;
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint)) << c.what;
        EXPECT_TRUE(flags.testFlag(Qt::NoDropShadowWindowHint)) << c.what;
        EXPECT_TRUE(c.window->testAttribute(Qt::WA_TranslucentBackground)) << c.what;
        EXPECT_TRUE(c.window->testAttribute(Qt::WA_ShowWithoutActivating)) << c.what;
        EXPECT_EQ(flags.testFlag(Qt::WindowTransparentForInput), c.ignoresMouse) << c.what;
        // QWidget keeps opacity in whole 255ths. 0.2 is exactly 51 of them and comes back
        // unchanged, which a value such as 0.25 would not.
        EXPECT_DOUBLE_EQ(c.window->windowOpacity(), c.opacity) << c.what;
    }
    EXPECT_TRUE(m_controller->gridWindow()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(m_controller->gridWindow()->windowTitle(), QStringLiteral("GridWindow"));
}

TEST_F(GridWindowTest, KeepsTheFrameTheControllerGave)
{
    GridWindow window;
    const QRectF first(10, 20, 300, 200);
    window.setFrame(first, true);
    EXPECT_EQ(window.frame(), first) << "with no stored frame every frame is taken";

    const QRectF stored(40, 50, 320, 240);
    window.setWindowFrame(stored);
    EXPECT_EQ(window.frame(), stored);
    // Once a window frame is stored, a differing setFrame leaves the window where it was.
    window.setFrame(QRectF(0, 0, 100, 100), true);
    EXPECT_EQ(window.frame(), stored);

    const QRectF animated(60, 30, 400, 260);
    bool arrived = false;
    window.setAnimatedWindowFrame(animated, [&arrived] { arrived = true; });
    EXPECT_EQ(window.frame(), stored) << "the resize takes its time";
    Scheduler::shared().advance(0.1);
    EXPECT_NE(window.frame(), stored);
    EXPECT_NE(window.frame(), animated);
    // Now 0.28 s after the start: past the 0.25 s the resize takes, so the callback has run, but
    // still inside the 0.3 s in which other frames pass.
    Scheduler::shared().advance(0.18);
    EXPECT_TRUE(arrived);
    EXPECT_EQ(window.frame(), animated);
    // Within 0.3 s of an animated resize other frames pass, after it they don't.
    const QRectF passing(5, 5, 50, 50);
    window.setFrame(passing, true);
    EXPECT_EQ(window.frame(), passing);
    // Brings the total to 0.33 s. The next setFrame is refused, and it also puts the window back
    // from the passing frame to the animated one.
    Scheduler::shared().advance(0.05);
    window.setFrame(QRectF(7, 7, 70, 70), true);
    EXPECT_EQ(window.frame(), animated);
}

TEST_F(GridWindowTest, ResizeIsQuickerWhileTheSpecialSectionToggles)
{
    EXPECT_DOUBLE_EQ(m_controller->gridWindow()->animationResizeTime(), 0.25);
    // The window answers from the controller's current state, so the same call gives another time
    // right after the flag changes.
    m_controller->setIsAnimatingSpecialActionsToggle(true);
    EXPECT_DOUBLE_EQ(m_controller->gridWindow()->animationResizeTime(), 0.15);
}

TEST_F(GridWindowTest, FramesConvertBetweenYUpAndQt)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRectF qt(100, 0, 200, 50);
    const QRectF yUp = ScreenCoordinates::fromQt(qt);
    // The y-up origin is the lower left corner, so y is the screen height less the rectangle's
    // bottom edge (0 + 50): 1030 on a screen 1080 high.
    EXPECT_EQ(yUp, QRectF(100, screen.height() - 50, 200, 50));
    EXPECT_EQ(ScreenCoordinates::toQt(yUp), qt);
    // Edges move outwards to whole numbers: left 0.5 to 0, top 1.2 to 1, right 10.7 to 11, bottom
    // 4.3 to 5, which leaves a size of 11 by 4.
    EXPECT_EQ(ScreenCoordinates::integralRect(QRectF(0.5, 1.2, 10.2, 3.1)), QRectF(0, 1, 11, 4));
}

TEST_F(GridWindowTest, OnlyWindowsAPersonWorksInKeepTheGridOpen)
{
    storeTiles(ActionsCategoryId, 2);
    m_controller->prepareGrid();
    GridEventsWindow* events = m_controller->gridEventsWindow();

    QWidget marked;
    ProgramWindows::mark(&marked);
    // Counts without being marked, unlike the plain widgets below.
    QDialog dialog;
    // What Qt shows of its own: the tray icon's window is a bare top-level, menus are popups.
    QWidget helper(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    QWidget popup(nullptr, Qt::Popup);
    QWidget toolTip(nullptr, Qt::ToolTip);
    struct Case {
        const char* what;
        QWidget* window;
        bool keepsGridOpen;
    };
    const Case cases[] = {
        {"a marked window of the program", &marked, true},
        {"a dialog (an alert, a chooser)", &dialog, true},
        {"a bare top-level of Qt's", &helper, false},
        {"a popup", &popup, false},
        {"a tool tip", &toolTip, false},
    };
    for (const Case& c : cases) {
        // Opened anew for each case, since the check closes the grid whenever the case's window
        // doesn't keep it open.
        m_controller->openGrid();
        c.window->show();
        EXPECT_EQ(GridEventsWindow::otherVisibleWindows().contains(c.window), c.keepsGridOpen) << c.what;
        // With no button held, this closes the grid at once unless another window counts. The
        // grid's own two windows are showing too and don't hold it open.
        events->checkMouseButton();
        EXPECT_EQ(m_controller->isGridOpen(), c.keepsGridOpen) << c.what;
        // Hidden before the next case, or a window that counts would keep the grid open there as
        // well.
        c.window->hide();
        m_controller->closeGrid();
    }
    EXPECT_TRUE(GridEventsWindow::otherVisibleWindows().isEmpty());
}

TEST_F(GridWindowTest, EventsWindowWaitsForAButtonHeldAnywhere)
{
    storeTiles(ActionsCategoryId, 2);
    m_controller->prepareGrid();
    GridEventsWindow* events = m_controller->gridEventsWindow();
    m_controller->openGrid();

    // The X server reports a button held in another program: nothing closes until its release.
    Qt::MouseButtons held = Qt::LeftButton;
    // Captures held by reference, so changing the variable below is all it takes to press or
    // release the button for the next poll.
    GlobalPointer::setSource([&held] { return GlobalPointer::State{held, QPoint(5, 5)}; });
    events->checkMouseButton();
    // Five recheck periods pass with the button down, which shows that the wait goes on and
    // doesn't give up after one look.
    Scheduler::shared().advance(GridEventsWindow::MouseButtonRecheck * 5);
    EXPECT_TRUE(m_controller->isGridOpen());
    held = Qt::NoButton;
    // No direct check this time: the recheck left on the scheduler has to notice the release,
    // within one period.
    Scheduler::shared().advance(GridEventsWindow::MouseButtonRecheck);
    EXPECT_FALSE(m_controller->isGridOpen());
    // The source refers to a local variable, so it must go before the test returns. The checks
    // above are EXPECTs, which carry on after a failure, so this line is still reached.
    GlobalPointer::setSource(nullptr);
}

} // namespace
