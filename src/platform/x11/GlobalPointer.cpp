/*
 * Reads the pointer's buttons and place in one blocking round trip to the X server, unless
 * setSource() has put a function in its stead. query() turns the reply into Qt's buttons and
 * logical pixels, and pressedButtons() falls back on Qt's own record when query() has nothing.
 */
#include "GlobalPointer.h"

#include "X11Connection.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {
GlobalPointer::Source& source()
{
    static GlobalPointer::Source s;
    return s;
}

// X gives device pixels. Qt keeps each screen's top left as it is and scales only what lies beyond
// it, so a point maps through the screen whose device-pixel rectangle holds it.
QPoint fromNativePixels(const QPoint& native)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QRect g = screen->geometry();
        const double dpr = screen->devicePixelRatio();
        // A screen at x 1920, 1280 logical pixels wide with ratio 1.5, covers native x 1920 to
        // 3839; native x 2220 becomes 1920 + 300 / 1.5 = 2120.
        const QRect nativeRect(g.topLeft(), QSize(qRound(g.width() * dpr), qRound(g.height() * dpr)));
        if (nativeRect.contains(native))
            return g.topLeft() + QPoint(qRound((native.x() - g.x()) / dpr), qRound((native.y() - g.y()) / dpr));
    }
    // A point on no screen comes back unscaled.
    return native;
}

Qt::MouseButtons buttonsFromMask(uint16_t mask)
{
    Qt::MouseButtons buttons;
    if (mask & XCB_BUTTON_MASK_1)
        buttons |= Qt::LeftButton;
    if (mask & XCB_BUTTON_MASK_2)
        buttons |= Qt::MiddleButton;
    if (mask & XCB_BUTTON_MASK_3)
        buttons |= Qt::RightButton;
    // Buttons 4 and 5 are wheel steps, never held.
    return buttons;
}
} // namespace

std::optional<GlobalPointer::State> GlobalPointer::query()
{
    // A set source has the last word: when it returns nothing, the server is not asked.
    if (const Source& s = source())
        return s();
    xcb_connection_t* connection = X11Connection::connection();
    if (!connection)
        return std::nullopt;
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!root)
        return std::nullopt;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root->root), nullptr);
    if (!reply)
        return std::nullopt;
    const State state{buttonsFromMask(reply->mask), fromNativePixels(QPoint(reply->root_x, reply->root_y))};
    // The reply is the caller's to free; state already holds copies of its values.
    std::free(reply);
    return state;
}

Qt::MouseButtons GlobalPointer::pressedButtons()
{
    if (const std::optional<State> state = query())
        return state->buttons;
    return QGuiApplication::mouseButtons();
}

void GlobalPointer::setSource(Source s)
{
    source() = std::move(s);
}
