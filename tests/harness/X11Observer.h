/*
 * Each query sends its request and waits for the reply, so a result is the server's state at that
 * moment and nothing is cached. Named queries build on property() for 32-bit values and bytes()
 * for text, which turn the name into an atom first. A missing reply, as for a window that is gone,
 * becomes an empty, zero or false result, so callers can't tell it from a property that isn't set.
 */
#pragma once

// Another client on the test's X server, reading what the window manager and panels read of a
// window: its properties, whether it is mapped, and the window manager's lists.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

class X11Observer {
public:
    // The null name takes the display from DISPLAY. A failed connection still yields an object, so
    // ask isConnected() before the rest.
    X11Observer() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~X11Observer() { xcb_disconnect(m_connection); }
    // The destructor closes the connection, so a copy would close it a second time.
    X11Observer(const X11Observer&) = delete;
    X11Observer& operator=(const X11Observer&) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    xcb_atom_t atom(const char* name)
    {
        // The 0 asks the server to make the atom when it doesn't exist yet, so XCB_ATOM_NONE comes
        // back only when the request failed.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        // Replies are allocated by xcb and owned by the caller; free() takes null, so a failed
        // request needs no case of its own.
        std::free(reply);
        return value;
    }

    QString atomName(xcb_atom_t atom)
    {
        xcb_get_atom_name_reply_t* reply =
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr);
        QString name;
        // The name in the reply has no closing null, so its length must be passed.
        if (reply)
            name = QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
        return name;
    }

    // At most `length` values.
    std::vector<uint32_t> property(xcb_window_t window, const char* name, xcb_atom_t type, uint32_t length = 4096)
    {
        std::vector<uint32_t> values;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(name), type, 0, length), nullptr);
        // A property that isn't set has format 0 and gives an empty list. So does one of another
        // type than asked for, whose value the server withholds.
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            // The length is in bytes: 12 bytes are 3 values.
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    QByteArray bytes(xcb_window_t window, const char* name)
    {
        // Any type is taken, since titles and class names are stored under different ones. The
        // limit counts units of 4 bytes, so at most 16384 bytes are read.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
            nullptr);
        QByteArray value;
        if (reply && reply->format == 8)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    // The names of the atoms a property lists (the window's types or states).
    QStringList atomNames(xcb_window_t window, const char* name)
    {
        QStringList names;
        // Each name costs a round trip of its own.
        for (const uint32_t value : property(window, name, XCB_ATOM_ATOM))
            names << atomName(value);
        return names;
    }

    QString title(xcb_window_t window) { return QString::fromUtf8(bytes(window, "_NET_WM_NAME")); }
    // The instance and class names.
    QStringList windowClass(xcb_window_t window)
    {
        // Both names end with a null: "app", null, "App", null gives the two names, and skipping
        // empty parts drops the one after the last null.
        return QString::fromLatin1(bytes(window, "WM_CLASS")).split(QLatin1Char('\0'), Qt::SkipEmptyParts);
    }
    uint32_t pid(xcb_window_t window)
    {
        const std::vector<uint32_t> values = property(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        // 0 stands for a window that doesn't tell its process.
        return values.empty() ? 0 : values.front();
    }

    bool isViewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        // Viewable is stricter than mapped: the window's ancestors must be mapped too.
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    bool isAbove(xcb_window_t window) { return atomNames(window, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"); }

    // The root of the first screen. Needs a working connection, as the setup is read without a
    // check.
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    // The windows the window manager manages, bottom first.
    std::vector<uint32_t> clientsStacked() { return property(root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW); }

    // Where the window manager stacks the window among those it manages, bottom first; -1 when
    // it manages no such window.
    int stackingIndex(xcb_window_t window)
    {
        // The list is read anew on each call, so compare two windows only while the stack is at
        // rest. With the stack 7, 9, 4, window 4 answers 2, the top.
        const std::vector<uint32_t> stack = clientsStacked();
        const auto found = std::find(stack.begin(), stack.end(), window);
        return found == stack.end() ? -1 : int(found - stack.begin());
    }

    // Goes by the property a window manager puts on the root window.
    bool hasWindowManager() { return !property(root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty(); }

    // Asks the window to close, as a window manager does when its close button is pressed.
    void askToClose(xcb_window_t window)
    {
        xcb_client_message_event_t event;
        // Cleared first, because the whole event is sent, with the data fields not set below.
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With no event mask, the event goes to the client that created the window, which decides
        // itself whether to close.
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // No reply is awaited here, so without the flush the request could stay in the buffer.
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
};
