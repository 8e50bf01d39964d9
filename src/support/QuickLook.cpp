/*
 * Turns file paths into images, trying the richest source first. A regular file that QImageReader
 * can decode becomes a scaled picture; otherwise typeIcon() works through icon names from the most
 * specific to the most general, themeIconFile() finds a file for each, and genericIcon() draws a
 * page when none can be read. generateThumbnail() asks for one such preview per file and paints
 * them along a diagonal. A null image arises only from a missing path or an empty size.
 */
#include "QuickLook.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

#include <algorithm>
#include <limits>

namespace {
constexpr int ThumbnailSide = 150;

// The best file for an icon name in the installed icon themes: the smallest bitmap at least as
// large as asked, else a scalable one, else the largest bitmap.
QString themeIconFile(const QString& name, int side)
{
    // Theme order outranks size: any match in the first theme is returned before the second is
    // looked at.
    static const QStringList themes = {QStringLiteral("Adwaita"), QStringLiteral("hicolor")};
    QStringList bases = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    bases << QStringLiteral("/usr/share");
    bases.removeDuplicates();
    for (const QString& theme : themes) {
        QString larger, scalable, smaller;
        // Starting values that any fitting bitmap beats, so the first candidate on either side is
        // accepted.
        int largerSize = std::numeric_limits<int>::max(), smallerSize = 0;
        for (const QString& base : bases) {
            const QDir themeDir(base + QStringLiteral("/icons/") + theme);
            if (!themeDir.exists())
                continue;
            for (const QString& sizeName : themeDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const bool isScalable = sizeName == QLatin1String("scalable");
                const QStringList parts = sizeName.split(QLatin1Char('x'));
                bool ok = false;
                // Only square names count: "48x48" gives 48, while "symbolic" or "48x48@2" leaves
                // ok false and is skipped unless it is the scalable folder.
                const int n = parts.size() == 2 && parts[0] == parts[1] ? parts[0].toInt(&ok) : 0;
                if (!isScalable && !ok)
                    continue;
                const QDir sizeDir(themeDir.filePath(sizeName));
                // The folders below a size group icons by context; all are searched, since the
                // caller knows only the icon's name.
                for (const QString& context : sizeDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    const QString file = sizeDir.filePath(context) + QLatin1Char('/') + name +
                                         (isScalable ? QStringLiteral(".svg") : QStringLiteral(".png"));
                    if (!QFileInfo::exists(file))
                        continue;
                    if (isScalable) {
                        scalable = file;
                    } else if (n >= side && n < largerSize) {
                        // For side 64 and bitmaps of 48, 96 and 256, this ends at 96 and the
                        // branch below at 48. The strict comparisons keep the first file found
                        // when two bases offer the same size.
                        larger = file;
                        largerSize = n;
                    } else if (n < side && n > smallerSize) {
                        smaller = file;
                        smallerSize = n;
                    }
                }
            }
        }
        for (const QString& found : {larger, scalable, smaller}) {
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

// A plain page with a folded corner, for when no icon theme knows the type.
QImage genericIcon(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    // The page is set in from the edges by fractions of the size: at 100 x 100 it spans 18 to 82
    // across and 8 to 92 down, and the fold measures 19.2.
    const QRectF page(w * 0.18, h * 0.08, w * 0.64, h * 0.84);
    const double fold = page.width() * 0.3;
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    // The line thickens with the icon, 2 pixels at a width of 128, but stays at least 1 so that
    // small icons keep an outline.
    painter.setPen(QPen(QColor(120, 120, 120), std::max(1.0, w / 64)));
    painter.setBrush(QColor(250, 250, 250));
    painter.drawPath(outline);
    painter.drawLine(QPointF(page.right() - fold, page.top()), QPointF(page.right() - fold, page.top() + fold));
    painter.drawLine(QPointF(page.right() - fold, page.top() + fold), QPointF(page.right(), page.top() + fold));
    return image;
}

QImage typeIcon(const QFileInfo& info, const QSize& size)
{
    QStringList names;
    if (info.isDir()) {
        names << QStringLiteral("folder") << QStringLiteral("inode-directory");
    } else {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
        names << type.iconName() << type.genericIconName() << QStringLiteral("text-x-generic");
    }
    for (const QString& name : names) {
        // The longer side is asked for, so that a bitmap of that size or more, where one exists,
        // is not enlarged.
        const QString file = themeIconFile(name, std::max(size.width(), size.height()));
        if (file.isEmpty())
            continue;
        QImageReader reader(file);
        // Set before read(), so a scalable icon is rendered at this size; the result has exactly
        // these dimensions, whatever the file's proportions.
        reader.setScaledSize(size);
        QImage image = reader.read();
        // A file that cannot be decoded is passed over in favour of the next name.
        if (!image.isNull())
            return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return genericIcon(size);
}
} // namespace

namespace QuickLook {
QImage imageWithPreviewOfFileAtPath(const QString& path, const QSize& size, bool asIcon)
{
    Q_UNUSED(asIcon);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || size.isEmpty())
        return {};
    if (info.isFile()) {
        QImageReader reader(path);
        // Applies the orientation stored in the picture, as photographs often carry one.
        reader.setAutoTransform(true);
        if (reader.canRead()) {
            // Some formats give no size before decoding; the picture is then read unscaled. With a
            // known size, 3000 x 2000 asked to fit 150 x 150 becomes 150 x 100, and a picture that
            // already fits is not enlarged.
            QSize fitted = reader.size();
            if (fitted.isValid() && (fitted.width() > size.width() || fitted.height() > size.height()))
                fitted.scale(size, Qt::KeepAspectRatio);
            if (fitted.isValid() && !fitted.isEmpty())
                reader.setScaledSize(fitted);
            const QImage image = reader.read();
            // A picture that looks readable but fails to decode, such as a truncated one, still
            // gets its type's icon.
            if (!image.isNull())
                return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
    }
    return typeIcon(info, size);
}

QImage generateThumbnail(const QList<QUrl>& urls)
{
    QImage canvas(ThumbnailSide, ThumbnailSide, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    const int count = int(std::min<qsizetype>(urls.size(), 4));
    if (count == 0)
        return canvas;
    // Steps shrink as files are added: one to four files give 28, 26, 24 and 22, and sides of 150,
    // 124, 102 and 84. The last square therefore ends exactly at the canvas edge: 3 * 22 + 84 =
    // 150.
    const int step = 30 - 2 * count;
    const int side = ThumbnailSide - step * (count - 1);
    QPainter painter(&canvas);
    // The last is drawn first, so that the first lies on top.
    for (int k = count; k >= 1; --k) {
        const QImage preview = imageWithPreviewOfFileAtPath(urls[k - 1].toLocalFile(), QSize(side, side), true);
        // A missing file, or a URL that is not local, leaves its place in the stack empty; the
        // others do not move up.
        if (preview.isNull())
            continue;
        // Lower-left corner (k - 1) * step from the canvas's lower left; image rows run downwards.
        const int offset = (k - 1) * step;
        // With four files, the second has offset 22; a preview 56 high is drawn at y = 150 - 22 -
        // 56 = 72, so lower previews still rest on their square's bottom edge.
        painter.drawImage(QPointF(offset, ThumbnailSide - offset - preview.height()), preview);
    }
    return canvas;
}
} // namespace QuickLook
