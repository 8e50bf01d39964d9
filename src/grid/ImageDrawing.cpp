/*
 * Paints resizable pictures from separate images, either nine parts in a grid or three in a row.
 * Both functions check for null images before painting, so a false result means nothing was drawn.
 * End and corner pieces set the fixed sizes, and the middle pieces stretch over what is left.
 */
#include "ImageDrawing.h"

#include <QPainter>

#include <algorithm>

namespace {
QSizeF pointSize(const QImage& image)
{
    // A 40-pixel side with a device pixel ratio of 2 measures 20 here.
    return image.deviceIndependentSize();
}
} // namespace

namespace ImageDrawing {

bool drawNinePartImage(QPainter& painter, const QRectF& rect, const std::array<QImage, 9>& parts)
{
    for (const QImage& part : parts) {
        if (part.isNull())
            return false;
    }
    // Parts run row by row from the top left; the first and last alone set the inner edges. With a
    // 100 by 50 rect and 10 by 10 corners the centre is 80 by 30.
    const QSizeF tl = pointSize(parts[0]);
    const QSizeF br = pointSize(parts[8]);
    const double left = rect.left();
    const double top = rect.top();
    const double innerLeft = left + tl.width();
    const double innerTop = top + tl.height();
    const double innerRight = std::max(innerLeft, rect.right() - br.width());
    const double innerBottom = std::max(innerTop, rect.bottom() - br.height());
    const double innerWidth = innerRight - innerLeft;
    const double innerHeight = innerBottom - innerTop;
    painter.drawImage(QRectF(left, top, tl.width(), tl.height()), parts[0]);
    painter.drawImage(QRectF(innerLeft, top, innerWidth, pointSize(parts[1]).height()), parts[1]);
    painter.drawImage(QRectF(innerRight, top, pointSize(parts[2]).width(), pointSize(parts[2]).height()), parts[2]);
    painter.drawImage(QRectF(left, innerTop, pointSize(parts[3]).width(), innerHeight), parts[3]);
    painter.drawImage(QRectF(innerLeft, innerTop, innerWidth, innerHeight), parts[4]);
    painter.drawImage(QRectF(innerRight, innerTop, pointSize(parts[5]).width(), innerHeight), parts[5]);
    painter.drawImage(QRectF(left, innerBottom, pointSize(parts[6]).width(), br.height()), parts[6]);
    painter.drawImage(QRectF(innerLeft, innerBottom, innerWidth, pointSize(parts[7]).height()), parts[7]);
    painter.drawImage(QRectF(innerRight, innerBottom, br.width(), br.height()), parts[8]);
    return true;
}

bool drawThreePartImage(QPainter& painter, const QRectF& rect, const QImage& start, const QImage& middle,
                        const QImage& end)
{
    if (start.isNull() || middle.isNull() || end.isNull())
        return false;
    const double startWidth = pointSize(start).width();
    const double endWidth = pointSize(end).width();
    // Width 100 with ends of 12 and 8 leaves 80. At width 15 the middle is 0 and the end, drawn
    // last, overlaps the start from 7 to 12.
    const double middleWidth = std::max(0.0, rect.width() - startWidth - endWidth);
    painter.drawImage(QRectF(rect.left(), rect.top(), startWidth, rect.height()), start);
    painter.drawImage(QRectF(rect.left() + startWidth, rect.top(), middleWidth, rect.height()), middle);
    painter.drawImage(QRectF(rect.right() - endWidth, rect.top(), endWidth, rect.height()), end);
    return true;
}

} // namespace ImageDrawing
