#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

// The program speaks to the X server on Qt's own connection, so that the events it asks for arrive
// in Qt's event loop, read by native event filters.
namespace X11Connection {
// Nullptr where the program does not run on X11 (another platform plug-in, or no application yet).
xcb_connection_t* connection();
// The number of XFixes' first event where the server speaks the version this program asks for;
// nothing where it does not.
std::optional<uint8_t> xfixesFirstEvent(xcb_connection_t* connection);
} // namespace X11Connection
