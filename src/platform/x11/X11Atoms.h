#pragma once

#include <xcb/xcb.h>

// Atoms are the X server's own, the same on every connection to it: each name is asked for once.
namespace X11Atoms {
// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t intern(xcb_connection_t* connection, const char* name);
// Asks the window manager, through the root window, to change a mapped window's `type` property, whose
// values it owns once the window is mapped.
void askWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5]);
} // namespace X11Atoms
