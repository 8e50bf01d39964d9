// The program's panel windows on a real X server with a window manager (tests/with-xvfb-tray.sh with
// openbox), read back from another X client as each is shown: none of them is a task-bar or pager
// entry, however often it is shown, hidden or moved between levels.
#include "GridEventsWindow.h"
#include "GridWindow.h"
#include "PoofEffect.h"
#include "Scheduler.h"
#include "ScreenTopDragWindow.h"
#include "StatusItemView.h"
#include "StatusItemWindow.h"
#include "TestEnvironment.h"
#include "TransparentWindow.h"
#include "WindowLevel.h"
#include "X11Observer.h"
#include "ZRWDragEffectManager.h"

#include <QApplication>
#include <QWindow>
#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using TestEnvironment::waitUntil;

namespace {
struct PanelCase {
    const char* name;
    std::function<QWidget*()> make;
};

class PanelWindowsX11Test : public testing::TestWithParam<PanelCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.isConnected());
        ASSERT_TRUE(m_x.hasWindowManager()) << "run with QV_WINDOW_MANAGER=openbox";
        // The poof and the animations wait for a clock that stands still.
        Scheduler::shared().useFakeClock(true);
    }
    void TearDown() override { Scheduler::shared().useFakeClock(false); }

    // Qt may give a window shown again a new native window.
    static xcb_window_t nativeWindow(QWidget* window) { return xcb_window_t(window->windowHandle()->winId()); }
    // Shown and managed by the window manager.
    bool isShown(xcb_window_t id) { return m_x.isViewable(id) && m_x.stackingIndex(id) >= 0; }

    ::testing::AssertionResult keptOutOfTaskBars(xcb_window_t id)
    {
        const QStringList types = m_x.atomNames(id, "_NET_WM_WINDOW_TYPE");
        const QStringList states = m_x.atomNames(id, "_NET_WM_STATE");
        if (types == QStringList{QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK")} &&
            states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
            states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER")))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "types " << types.join(QLatin1Char(' ')).toStdString() << "; states "
                                             << states.join(QLatin1Char(' ')).toStdString();
    }

    X11Observer m_x;
};

TEST_P(PanelWindowsX11Test, ThePanelIsNoTaskBarOrPagerEntryEachTimeItShows)
{
    QPointer<QWidget> window = GetParam().make();
    ASSERT_TRUE(window);
    window->show();
    const xcb_window_t id = nativeWindow(window);
    ASSERT_TRUE(waitUntil([&] { return isShown(id); }, 10000));
    EXPECT_TRUE(keptOutOfTaskBars(id));

    // Levels the program gives its panels while they show.
    for (const int level : {WindowLevel::Grid, WindowLevel::GridEvents, WindowLevel::ScreenTopStrip}) {
        WindowLevel::set(window, level);
        ASSERT_TRUE(waitUntil([&] { return m_x.isAbove(id); }, 10000));
        EXPECT_TRUE(keptOutOfTaskBars(id)) << "level " << level;
    }
    // The panels that take the mouse only while shown change their flags while showing.
    if (auto* transparent = qobject_cast<TransparentWindow*>(window.data())) {
        const bool ignores = transparent->ignoresMouseEvents();
        transparent->setIgnoresMouseEvents(!ignores);
        const xcb_window_t now = nativeWindow(window);
        ASSERT_TRUE(waitUntil([&] { return isShown(now); }, 10000));
        EXPECT_TRUE(waitUntil([&] { return keptOutOfTaskBars(now); }, 10000))
            << "after taking the mouse or letting it go: " << keptOutOfTaskBars(now).message();
        transparent->setIgnoresMouseEvents(ignores);
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->hide();
        const xcb_window_t hidden = nativeWindow(window);
        ASSERT_TRUE(waitUntil([&] { return !m_x.isViewable(hidden) && m_x.stackingIndex(hidden) < 0; }, 10000));
        window->show();
        const xcb_window_t shown = nativeWindow(window);
        ASSERT_TRUE(waitUntil([&] { return isShown(shown); }, 10000));
        EXPECT_TRUE(waitUntil([&] { return keptOutOfTaskBars(shown); }, 10000)) << keptOutOfTaskBars(shown).message();
    }
    // The moving tile's window belongs to its manager, which lives on.
    if (window != ZRWDragEffectManager::sharedDragEffectManager().window())
        delete window;
    else
        window->hide();
}

INSTANTIATE_TEST_SUITE_P(
    Panels, PanelWindowsX11Test,
    testing::Values(PanelCase{"Grid", [] { return new GridWindow(QRect(100, 100, 300, 200)); }},
                    PanelCase{"GridEvents", [] { return new GridEventsWindow(QRect(100, 100, 300, 200)); }},
                    PanelCase{"ScreenEdgeStrip", [] { return new ScreenTopDragWindow; }},
                    PanelCase{"StatusItemsOwnWindow", [] { return new StatusItemWindow(new StatusItemView); }},
                    PanelCase{"MovingTile",
                              []() -> QWidget* {
                                  TransparentWindow* window = ZRWDragEffectManager::sharedDragEffectManager().window();
                                  window->setWindowOpacity(1);
                                  return window;
                              }},
                    PanelCase{"Poof",
                              []() -> QWidget* { return PoofEffect::showAt(QPointF(200, 200), QSizeF(64, 64)); }}),
    [](const testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });
} // namespace
