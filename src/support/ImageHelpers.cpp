#include "ImageHelpers.h"

#include <QBuffer>
#include <QPainter>

#include <cmath>

namespace {
QImage blank(const QSizeF& points, double scale)
{
    QImage image(qRound(points.width() * scale), qRound(points.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}
} // namespace

namespace ImageHelpers {
QByteArray squarePNGData(const QImage& image, int side)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    recomposite(image, side).save(&buffer, "PNG");
    return bytes;
}

QImage recomposite(const QImage& image, int side)
{
    if (side <= 0)
        return {};
    const double scale = image.isNull() ? 1.0 : image.devicePixelRatio();
    QImage result = blank(QSizeF(side, side), scale);
    if (image.isNull())
        return result;
    QPainter painter(&result);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    painter.drawImage(QRectF(0, 0, side, side), image, QRectF(image.rect()));
    return result;
}

QImage repeatImage(const QImage& image, int width)
{
    if (width <= 0 || image.isNull())
        return {};
    const double scale = image.devicePixelRatio();
    const QSizeF size = image.deviceIndependentSize();
    QImage result = blank(QSizeF(width, size.height()), scale);
    QPainter painter(&result);
    const double step = std::trunc(size.width());
    for (double x = 0; x < width; x += step) {
        painter.drawImage(QPointF(x, 0), image);
        if (step < 1)
            break;
    }
    return result;
}

bool saveAsPNGWithName(const QImage& image, const QString& path)
{
    return !image.isNull() && image.save(path, "PNG");
}
} // namespace ImageHelpers
