#pragma once

#include <xcb/xcb.h>

// Atoms are the X server's own, the same on every connection to it: each name is asked for once.
namespace X11Atoms {
// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t intern(xcb_connection_t* connection, const char* name);
} // namespace X11Atoms
