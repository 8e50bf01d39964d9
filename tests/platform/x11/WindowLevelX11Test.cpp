// Window levels on a real X server with a window manager (tests/with-xvfb-tray.sh with openbox):
// what the window manager is told, and the stacking it keeps, read back by X window id from
// another X client.
#include "WindowLevel.h"

#include "ModalRunner.h"
#include "PanelWindow.h"
#include "TestEnvironment.h"
#include "X11Observer.h"

#include <QDialog>
#include <QWindow>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using TestEnvironment::waitUntil;

namespace {

// A window of the program as the program shows it: marked, sized, shown and mapped.
void showWindow(QWidget& window, const QString& title)
{
    window.setWindowTitle(title);
    window.resize(300, 200);
    window.show();
}
} // namespace

class WindowLevelX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.isConnected());
        ASSERT_TRUE(m_x.hasWindowManager());
    }
    X11Observer m_x;
};

TEST_F(WindowLevelX11Test, ChangingTheLevelOfAShownWindowKeepsItsNativeWindow)
{
    QWidget window;
    showWindow(window, QStringLiteral("General - Quorvane"));
    const xcb_window_t id = xcb_window_t(window.winId());
    ASSERT_TRUE(waitUntil([&] { return m_x.stackingIndex(id) >= 0 && m_x.isViewable(id); }, 5000));
    // As the preferences window does each time the program becomes active and inactive.
    const std::vector<std::pair<int, bool>> steps = {
        {WindowLevel::ProgramWindow, true}, {WindowLevel::Normal, false}, {WindowLevel::ProgramWindow, true},
        {WindowLevel::ProgramWindow, true}, {WindowLevel::Normal, false},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const auto [level, above] = steps[i];
        if (above)
            WindowLevel::set(&window, level);
        else
            WindowLevel::lower(&window, level);
        EXPECT_EQ(xcb_window_t(window.winId()), id);
        ASSERT_TRUE(waitUntil([&] { return m_x.isAbove(id) == above; }, 5000));
        EXPECT_TRUE(m_x.isViewable(id));
        EXPECT_GE(m_x.stackingIndex(id), 0);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(WindowLevel::get(&window), level);
    }
}

TEST_F(WindowLevelX11Test, AModalAlertStaysAboveAWindowTheProgramRaisesWhileItRuns)
{
    QWidget preferences;
    showWindow(preferences, QStringLiteral("General - Quorvane"));
    WindowLevel::set(&preferences, WindowLevel::ProgramWindow);
    const xcb_window_t below = xcb_window_t(preferences.winId());
    ASSERT_TRUE(waitUntil([&] { return m_x.isAbove(below); }, 5000));

    QDialog alert;
    alert.setWindowTitle(QStringLiteral("Software Update"));
    alert.resize(200, 100);
    ModalRunner::shared().beginModal(&alert);
    const xcb_window_t modal = xcb_window_t(alert.winId());
    ASSERT_TRUE(waitUntil([&] { return m_x.stackingIndex(modal) > m_x.stackingIndex(below); }, 5000));
    EXPECT_EQ(WindowLevel::get(&alert), WindowLevel::Modal);

    // The program becomes active again a few times while the alert is up.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each change is waited for until the window manager shows it done.
        WindowLevel::lower(&preferences, WindowLevel::Normal);
        ASSERT_TRUE(waitUntil([&] { return !m_x.isAbove(below); }, 5000));
        WindowLevel::set(&preferences, WindowLevel::ProgramWindow);
        ASSERT_TRUE(waitUntil([&] { return m_x.isAbove(below); }, 5000));
        EXPECT_TRUE(waitUntil([&] { return m_x.stackingIndex(modal) > m_x.stackingIndex(below); }, 5000));
        EXPECT_EQ(xcb_window_t(preferences.winId()), below);
    }
    ModalRunner::shared().endModal(&alert);
}

// What keeps a panel window out of task bars, as the window manager and the panels read it.
class PanelWindowX11Test : public WindowLevelX11Test {
protected:
    // Qt may give a window shown again a new native window.
    static xcb_window_t nativeWindow(const QWidget& window) { return xcb_window_t(window.windowHandle()->winId()); }
    bool isShown(xcb_window_t id) { return m_x.isViewable(id) && m_x.stackingIndex(id) >= 0; }
    bool isKeptOutOfTaskBars(xcb_window_t id)
    {
        const QStringList states = m_x.atomNames(id, "_NET_WM_STATE");
        return m_x.atomNames(id, "_NET_WM_WINDOW_TYPE") == QStringList{QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK")} &&
               states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
               states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"));
    }
};

TEST_F(PanelWindowX11Test, APanelKeepsItsTypeAndStatesThroughLevelsAndShowingAgainAndAWindowDoesNotGetThem)
{
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    PanelWindow::mark(&panel);
    showWindow(panel, QStringLiteral("Panel"));
    xcb_window_t id = nativeWindow(panel);
    ASSERT_TRUE(waitUntil([&] { return isShown(id); }, 5000));
    EXPECT_TRUE(isKeptOutOfTaskBars(id));

    // Qt writes its own window type when the stay-on-top flag changes on the shown window.
    WindowLevel::set(&panel, WindowLevel::Grid);
    ASSERT_TRUE(waitUntil([&] { return m_x.isAbove(id); }, 5000));
    EXPECT_TRUE(isKeptOutOfTaskBars(id));
    WindowLevel::lower(&panel, WindowLevel::Normal);
    ASSERT_TRUE(waitUntil([&] { return !m_x.isAbove(id); }, 5000));
    EXPECT_TRUE(isKeptOutOfTaskBars(id));

    // The window manager drops the states of a window it unmaps; they are back when it shows again,
    // the first time in a new native window (the stay-on-top flag changed while it showed).
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        panel.hide();
        ASSERT_TRUE(waitUntil([&] { return !m_x.isViewable(id) && m_x.stackingIndex(id) < 0; }, 5000));
        panel.show();
        id = nativeWindow(panel);
        ASSERT_TRUE(waitUntil([&] { return isShown(id); }, 5000));
        EXPECT_TRUE(waitUntil([&] { return isKeptOutOfTaskBars(id); }, 5000));
    }

    QWidget window;
    showWindow(window, QStringLiteral("General - Quorvane"));
    const xcb_window_t windowId = nativeWindow(window);
    ASSERT_TRUE(waitUntil([&] { return isShown(windowId); }, 5000));
    EXPECT_FALSE(m_x.atomNames(windowId, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    EXPECT_FALSE(PanelWindow::isPanel(&window));
}
