/*
 * Loads named PNG pictures from the resources and keeps them in one cache shared by the whole
 * process. A request is answered from the cache when it can be; otherwise the picture is read,
 * brought to the wanted number of pixels per point and stored. Nothing here locks the cache, so
 * calls from several threads must not overlap.
 */
#include "BundleImages.h"

#include "BundleLocator.h"
#include "GridContentsScale.h"
#include "ImageHelpers.h"
#include "Log.h"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSet>

#include <cmath>

namespace {
struct Cache {
    QHash<QString, QImage> images;
    QSet<QString> reported;
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

QString imagePath(const QString& name, const QString& suffix)
{
    return BundleLocator::pathForResource(QStringLiteral("images/") + name + suffix + QStringLiteral(".png"));
}

QImage load(const QString& name, double scale)
{
    // The 1x file fixes the size in points, so it must exist even when the @2x one is drawn. At
    // scale 1.5, a 16 by 16 base with a 32 by 32 @2x file gives that file shrunk to 24 by 24.
    const QImage base = ImageHelpers::readImageFile(imagePath(name, QString()));
    if (base.isNull())
        return {};
    const QSize points = base.size();
    QImage image = base;
    if (scale > 1) {
        const QImage doubled = ImageHelpers::readImageFile(imagePath(name, QStringLiteral("@2x")));
        if (!doubled.isNull())
            image = doubled;
    }
    // A scale the files don't have is resampled from the nearest one, so that the image is
    // always exactly `scale` pixels per point.
    const QSize pixels(qRound(points.width() * scale), qRound(points.height() * scale));
    if (image.size() != pixels && !pixels.isEmpty())
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    return image;
}
} // namespace

QImage BundleImages::imageNamed(const QString& name, double scale)
{
    if (scale <= 0)
        scale = GridContentsScale::value();
    // The resources path is part of the key, so a picture loaded from one folder is not returned
    // for another.
    const QString key =
        BundleLocator::resourcesPath() + QLatin1Char('\n') + name + QLatin1Char('\n') + QString::number(scale);
    Cache& c = cache();
    const auto found = c.images.constFind(key);
    if (found != c.images.constEnd())
        return *found;
    QImage image = load(name, scale);
    // A failure is not cached: later calls try the files again, but stay silent about that name
    // until clearCache().
    if (image.isNull()) {
        if (!c.reported.contains(name)) {
            c.reported.insert(name);
            Log::error(QStringLiteral("The image \"%1\" is missing from the resources").arg(name));
        }
        return {};
    }
    c.images.insert(key, image);
    return image;
}

QSizeF BundleImages::sizeOfImageNamed(const QString& name)
{
    // Read from the file's header: decoding it would keep a picture that may never be drawn.
    QImageReader reader(imagePath(name, QString()));
    ImageHelpers::decodePNGDirectly(reader);
    const QSize size = reader.size();
    if (size.isValid())
        return QSizeF(size);
    const QImage image = imageNamed(name, 1);
    return image.isNull() ? QSizeF() : QSizeF(image.size());
}

void BundleImages::clearCache()
{
    cache().images.clear();
    cache().reported.clear();
}
