/*
 * Finds a screen by testing a point against each screen's geometry in turn; the mouse lookup is
 * the same test on the cursor position.
 */
#include "ScreenHelpers.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace ScreenHelpers {

QScreen* screenContainingPoint(const QPoint& p)
{
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screens.removeOne(primary);
        screens.prepend(primary);
    }
    for (QScreen* screen : screens) {
        const QRect g = screen->geometry();
        // With x 0 and width 1920, x 1919 matches, while 1920 falls to a neighbour starting there.
        if (p.x() >= g.x() && p.x() < g.x() + g.width() && p.y() >= g.y() && p.y() < g.y() + g.height())
            return screen;
    }
    return nullptr;
}

QScreen* screenMouseIsOn()
{
    return screenContainingPoint(QCursor::pos());
}

} // namespace ScreenHelpers
