#include "ScreenCoordinates.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {
// The y of the primary screen's bottom edge in Qt's coordinates: y = 0 of the y-up world.
double flipLine()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return 0;
    const QRect g = primary->geometry();
    return double(g.y()) + g.height();
}
} // namespace

namespace ScreenCoordinates {

QRectF fromQt(const QRectF& qtRect)
{
    return QRectF(qtRect.x(), flipLine() - (qtRect.y() + qtRect.height()), qtRect.width(), qtRect.height());
}

QRectF toQt(const QRectF& frame)
{
    // The flip is its own inverse.
    return fromQt(frame);
}

QPointF pointFromQt(const QPointF& qtPoint)
{
    return QPointF(qtPoint.x(), flipLine() - qtPoint.y());
}

QRectF screenFrame(const QScreen* screen)
{
    if (!screen)
        return QRectF();
    return fromQt(QRectF(screen->geometry()));
}

QRectF integralRect(const QRectF& rect)
{
    if (rect.isEmpty())
        return QRectF(rect.x(), rect.y(), 0, 0);
    const double left = std::floor(rect.x());
    const double bottom = std::floor(rect.y());
    const double right = std::ceil(rect.x() + rect.width());
    const double top = std::ceil(rect.y() + rect.height());
    return QRectF(left, bottom, right - left, top - bottom);
}

} // namespace ScreenCoordinates
