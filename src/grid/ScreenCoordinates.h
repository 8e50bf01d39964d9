#pragma once

#include <QPointF>
#include <QRectF>

class QScreen;

// The grid works out its places the way the status bar reports them: global screen frames with
// y growing upwards from the bottom edge of the primary screen. Qt measures from the top. Every
// placement of a grid window passes through these conversions, and only through them.
namespace ScreenCoordinates {
// The y-up frame of a rectangle in Qt's global coordinates, and back.
QRectF fromQt(const QRectF& qtRect);
QRectF toQt(const QRectF& frame);
QPointF pointFromQt(const QPointF& qtPoint);
// A screen's whole frame (y up); the zero rectangle for none.
QRectF screenFrame(const QScreen* screen);
// The smallest rectangle with whole-point edges that holds `rect`.
QRectF integralRect(const QRectF& rect);
} // namespace ScreenCoordinates
