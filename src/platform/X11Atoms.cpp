/*
 * Looks up X atoms by name and keeps each real answer in a table shared by the whole process, so
 * that a known name costs no round trip.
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
        QMutexLocker lock(&mutex);
        if (const auto found = known.constFind(key); found != known.constEnd())
            return *found;
    }
    // Asked outside the lock: two threads may both ask for one new name and store the same atom.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    // A failure is not stored, so the next call asks again.
    if (atom != XCB_ATOM_NONE) {
        QMutexLocker lock(&mutex);
        known.insert(key, atom);
    }
    return atom;
}
} // namespace X11Atoms
