/*
 * Changes X properties of a widget's native window that are set here directly through xcb: the
 * region that takes input and the desktop it shows on. Both functions do nothing off X11 and flush
 * their requests at once.
 */
#include "X11Windows.h"

#include "X11Atoms.h"
#include "X11Connection.h"

#include <QWidget>

#include <xcb/xfixes.h>

namespace X11Windows {
void clearInputShape(QWidget* window)
{
    // Without this check winId() below would create the native window.
    if (!window->testAttribute(Qt::WA_WState_Created))
        return;
    xcb_connection_t* connection = X11Connection::connection();
    if (!connection)
        return;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    // No region as the shape takes the input shape away, so the whole window receives the pointer
    // again.
    xcb_xfixes_set_window_shape_region(connection, xcb_window_t(window->winId()), XCB_SHAPE_SK_INPUT, 0, 0, XCB_NONE);
    xcb_flush(connection);
}

void showOnAllWorkspaces(QWidget* window)
{
    xcb_connection_t* connection = X11Connection::connection();
    if (!connection)
        return;
    // winId() makes the native window if there is none yet, so the property can be written before
    // the first show.
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t desktopAtom = X11Atoms::intern(connection, "_NET_WM_DESKTOP");
    if (desktopAtom == XCB_ATOM_NONE)
        return;
    const quint32 allDesktops = 0xFFFFFFFF;
    // The property covers a window about to be mapped; a mapped one is moved by asking the root.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    X11Atoms::askWindowManager(connection, id, desktopAtom, {allDesktops, 1, 0, 0, 0}); // from an application
    xcb_flush(connection);
}
} // namespace X11Windows
