/*
 * Turns atom names into the server's atoms through a cache shared by the whole process, and sends
 * the client messages by which a window manager is asked to change a window's property. Neither
 * function needs the other, and the caller flushes after askWindowManager().
 */
#include "X11Atoms.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cstdlib>
#include <cstring>

namespace X11Atoms {
xcb_atom_t intern(xcb_connection_t* connection, const char* name)
{
    static QMutex mutex;
    static QHash<QByteArray, xcb_atom_t> known;
    const QByteArray key(name);
    {
        // The lock is let go before the round trip, so two threads may both ask for a new name;
        // they get the same atom and the second insert changes nothing.
        QMutexLocker lock(&mutex);
        if (const auto found = known.constFind(key); found != known.constEnd())
            return *found;
    }
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    // A failed request is not remembered, so the next call asks again.
    if (atom != XCB_ATOM_NONE) {
        QMutexLocker lock(&mutex);
        known.insert(key, atom);
    }
    return atom;
}

void askWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5])
{
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screens.rem <= 0)
        return;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof(message));
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::memcpy(message.data.data32, data, sizeof(data));
    xcb_send_event(connection, 0, screens.data->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}
} // namespace X11Atoms
