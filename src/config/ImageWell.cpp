/*
 * Shows an image scaled to fit and accepts new ones by drag and drop. Dragging and dropping use
 * the same search for an image, and the full-size original is kept so that a resize scales from it
 * and not from an already reduced copy.
 */
#include "ImageWell.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

namespace {
QImage imageIn(const QMimeData* data)
{
    if (!data)
        return {};
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            return image;
    }
    // Also reached when image data was offered but could not be converted. The first local file
    // that decodes wins; remote addresses are skipped.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QImage image(url.toLocalFile());
        if (!image.isNull())
            return image;
    }
    return {};
}
} // namespace

ImageWell::ImageWell(QWidget* parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
}

void ImageWell::setImage(const QImage& image)
{
    m_image = image;
    redisplay();
}

bool ImageWell::takeImageFrom(const QMimeData* data)
{
    const QImage image = imageIn(data);
    if (image.isNull())
        return false;
    setImage(image);
    // Sent after the image is stored, so a receiver can read image() at once. setImage() alone
    // does not send it.
    Q_EMIT imageDropped();
    return true;
}

void ImageWell::dragEnterEvent(QDragEnterEvent* event)
{
    if (!imageIn(event->mimeData()).isNull())
        event->acceptProposedAction();
}

void ImageWell::dropEvent(QDropEvent* event)
{
    if (takeImageFrom(event->mimeData()))
        event->acceptProposedAction();
}

void ImageWell::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    redisplay();
}

void ImageWell::redisplay()
{
    if (m_image.isNull()) {
        setPixmap(QPixmap());
        return;
    }
    // A content area of 108 by 88 gives a side of 80. At a pixel ratio of 2, a 400 by 200 image
    // becomes 160 by 80 pixels and is shown as 80 by 40. The lower bound of 1 keeps the size
    // positive in a tiny widget.
    const int side = qMax(1, qMin(contentsRect().width(), contentsRect().height()) - 8);
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap =
        QPixmap::fromImage(m_image.scaled(QSize(side, side) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    setPixmap(pixmap);
}
