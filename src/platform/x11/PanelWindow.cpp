#include "PanelWindow.h"

#include "X11Atoms.h"
#include "X11Connection.h"

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr const char* PanelProperty = "panelWindow";

bool isMapped(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool mapped = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(reply);
    return mapped;
}

std::vector<xcb_atom_t> atomList(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    std::vector<xcb_atom_t> atoms;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return atoms;
}

// Writes the marks just before the widget's native window is mapped: the show event comes after
// the native window is made and before it is mapped. When a window is hidden and shown again at
// once, the window manager may drop the states it was given after they were written, and Qt makes a
// new native window of its own accord, after the show event, for a window whose stay-on-top flag
// changed while it showed: so once the window is exposed, marks that are missing are asked for again,
// through the window manager as the window is mapped by then.
class PanelMarker : public QObject {
public:
    explicit PanelMarker(QWidget* window) : QObject(window), m_window(window) { window->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            watchHandle();
            PanelWindow::writeMarks(m_window);
        } else if (watched == m_handle && event->type() == QEvent::Expose && m_handle->isExposed() &&
                   !PanelWindow::hasMarks(m_window)) {
            PanelWindow::writeMarks(m_window);
        }
        return false;
    }

    void watchHandle()
    {
        QWindow* handle = m_window->windowHandle();
        if (!handle || handle == m_handle)
            return;
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_handle = handle;
        m_handle->installEventFilter(this);
    }

private:
    QWidget* m_window;
    QPointer<QWindow> m_handle;
};

// The X window of a marked panel, with the connection it is on; 0 off X11 or before it is made. The
// widget's own id may still name a native window that Qt has just replaced: the QWindow's is current.
xcb_window_t nativeWindow(QWidget* window, xcb_connection_t** connection)
{
    if (!PanelWindow::isPanel(window) || !window->isWindow() || !window->windowHandle() ||
        !window->windowHandle()->handle())
        return 0;
    xcb_connection_t* own = X11Connection::connection();
    if (!own)
        return 0;
    *connection = own;
    return xcb_window_t(window->windowHandle()->winId());
}
} // namespace

namespace PanelWindow {
void mark(QWidget* window)
{
    if (!window || isPanel(window))
        return;
    window->setProperty(PanelProperty, true);
    auto* marker = new PanelMarker(window);
    marker->watchHandle();
    writeMarks(window);
}

bool isPanel(const QWidget* window)
{
    return window && window->property(PanelProperty).toBool();
}

bool hasMarks(QWidget* window)
{
    xcb_connection_t* connection = nullptr;
    const xcb_window_t id = nativeWindow(window, &connection);
    if (!id)
        return false;
    const std::vector<xcb_atom_t> types = atomList(connection, id, X11Atoms::intern(connection, "_NET_WM_WINDOW_TYPE"));
    const std::vector<xcb_atom_t> states = atomList(connection, id, X11Atoms::intern(connection, "_NET_WM_STATE"));
    const auto has = [&states](xcb_atom_t wanted) {
        return std::find(states.begin(), states.end(), wanted) != states.end();
    };
    return types == std::vector<xcb_atom_t>{X11Atoms::intern(connection, "_NET_WM_WINDOW_TYPE_DOCK")} &&
           has(X11Atoms::intern(connection, "_NET_WM_STATE_SKIP_TASKBAR")) &&
           has(X11Atoms::intern(connection, "_NET_WM_STATE_SKIP_PAGER"));
}

WId writeMarks(QWidget* window)
{
    xcb_connection_t* connection = nullptr;
    const xcb_window_t id = nativeWindow(window, &connection);
    if (!id)
        return 0;
    const xcb_atom_t type = X11Atoms::intern(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = X11Atoms::intern(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 1, &dock);

    const xcb_atom_t state = X11Atoms::intern(connection, "_NET_WM_STATE");
    const xcb_atom_t skips[] = {X11Atoms::intern(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                X11Atoms::intern(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (!isMapped(connection, id)) {
        // Qt adds its own states to these when it maps the window.
        std::vector<xcb_atom_t> states = atomList(connection, id, state);
        for (const xcb_atom_t skip : skips) {
            if (std::find(states.begin(), states.end(), skip) == states.end())
                states.push_back(skip);
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                            states.data());
    } else {
        // A mapped window's states belong to the window manager: it is asked (add, from an application).
        X11Atoms::askWindowManager(connection, id, state, {1, skips[0], skips[1], 1, 0});
    }
    xcb_flush(connection);
    return id;
}
} // namespace PanelWindow
