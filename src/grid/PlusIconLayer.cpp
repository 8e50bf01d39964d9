/*
 * Paints a plus image near the bottom-right corner of a layer and darkens it while the layer is
 * highlighted. A change of highlight marks the layer for redisplay; display() then takes the
 * current contents scale, lets the base class redraw and tags the resulting picture with its pixel
 * ratio.
 */
#include "PlusIconLayer.h"

#include "BundleImages.h"
#include "GridCellHooks.h"
#include "GridContentsScale.h"

#include <QPainter>

#include <cmath>

PlusIconLayer::PlusIconLayer()
{
    setNeedsDisplayOnBoundsChange(true);
    setContentsScale(GridContentsScale::value());
    m_plusIcon = BundleImages::imageNamed(QStringLiteral("plus"));
}

void PlusIconLayer::applyConstraints()
{
    using C = LayerConstraint;
    const QString super = C::Superlayer;
    setConstraints({C(C::MinX, super, C::MinX, -5), C(C::MaxX, super, C::MaxX, 5), C(C::MinY, super, C::MinY, 0),
                    C(C::MaxY, super, C::MaxY, 0)});
}

// For a width of 90 and icons of 64, the side is 12 + 4 = 16, x is 90 - 10 - 8 = 72 and y is 8 - 5
// - 1 = 2, so the image spans 72 to 88 across.
QRectF PlusIconLayer::plusRect(double width, qint64 iconSize)
{
    // Whole-number divisions, as the sizes were tuned with them.
    const qint64 n = iconSize;
    const double side = std::floor(double(n / 5) + 4);
    const double x = std::floor(width - double(n / 6) - 8);
    const double y = std::floor(0.5f * float(side) - float(n / 12) - 1.0f);
    return QRectF(x, y, side, side);
}

void PlusIconLayer::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void PlusIconLayer::display()
{
    setContentsScale(GridContentsScale::value());
    Layer::display();
    // The picture has contentsScale() pixels per point; saying so keeps it at its size in points
    // wherever it is copied pixel for pixel.
    QImage picture = contents();
    picture.setDevicePixelRatio(contentsScale());
    setContents(picture);
}

void PlusIconLayer::drawInContext(QPainter& painter)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // plusRect() counts from the badge's own corner, so the origin of bounds() is added before
    // drawing.
    const QRectF plus = plusRect(bounds().width(), GridCellHooks::shared().callIconSize());
    painter.drawImage(toDrawing(plus.translated(bounds().topLeft())), m_plusIcon);
    if (m_highlighted) {
        // Source-atop darkens only what was drawn.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(toDrawing(bounds()), QColor::fromRgbF(0, 0, 0, 0.45f));
    }
    painter.restore();
    Layer::drawInContext(painter);
}

std::optional<LayerAnimation> PlusIconLayer::actionForKey(const QString&)
{
    return std::nullopt;
}
