#include "ImageHelpers.h"

#include <QBuffer>
#include <QImageReader>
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

void decodePNGDirectly(QImageReader& reader)
{
    // The reader's own file, opened here so that its first bytes can be seen.
    QIODevice* device = reader.device();
    if (!device)
        return;
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly)) {
        // A file that can't be opened (one that isn't there) is nothing to read; left as it is, the
        // reader would look for it under each format's suffix, which loads the plugins too.
        reader.setDevice(nullptr);
        return;
    }
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (device->peek(signature.size()) == signature) {
        reader.setFormat("png");
        reader.setAutoDetectImageFormat(false);
    }
}

QImage readImageFile(const QString& path)
{
    QImageReader reader(path);
    decodePNGDirectly(reader);
    return reader.read();
}
} // namespace ImageHelpers
