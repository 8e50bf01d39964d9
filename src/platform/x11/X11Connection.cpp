/*
 * Hands out the X connection Qt already holds and finds where XFixes' events start. The connection
 * stays Qt's, so callers must not close it.
 */
#include "X11Connection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xfixes.h>

#include <cstdlib>

namespace X11Connection {
xcb_connection_t* connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

std::optional<uint8_t> xfixesFirstEvent(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return std::nullopt;
    // XFixes expects each client to state its version before other requests, so this must come
    // before any selection or region call.
    xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr);
    if (!version)
        return std::nullopt;
    // Only the version reply is freed; the extension data belongs to xcb's cache.
    std::free(version);
    return extension->first_event;
}
} // namespace X11Connection
