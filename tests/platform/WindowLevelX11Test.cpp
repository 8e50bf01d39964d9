// Window levels on a real X server with a window manager (tests/with-xvfb-tray.sh with openbox):
// what the window manager is told, and the stacking it keeps, read back by X window id from
// another X client.
#include "WindowLevel.h"

#include "ModalRunner.h"
#include "TestEnvironment.h"

#include <QDialog>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using TestEnvironment::waitUntil;

namespace {

// Another client on the same X server, reading what the window manager sees.
class Observer {
public:
    Observer() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~Observer() { xcb_disconnect(m_connection); }
    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    std::vector<uint32_t> property(xcb_window_t window, const char* name, xcb_atom_t type)
    {
        std::vector<uint32_t> values;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(name), type, 0, 4096), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    // The window exists and is mapped.
    bool isViewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    bool isAbove(xcb_window_t window)
    {
        const std::vector<uint32_t> states = property(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
        return std::find(states.begin(), states.end(), atom("_NET_WM_STATE_ABOVE")) != states.end();
    }

    // Where the window manager stacks the window among those it manages, bottom first; -1 when
    // it manages no such window.
    int stackingIndex(xcb_window_t window)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const std::vector<uint32_t> stack = property(root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
        const auto found = std::find(stack.begin(), stack.end(), window);
        return found == stack.end() ? -1 : int(found - stack.begin());
    }

    bool hasWindowManager()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        return !property(root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty();
    }

private:
    xcb_connection_t* m_connection;
};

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
    Observer m_x;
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
