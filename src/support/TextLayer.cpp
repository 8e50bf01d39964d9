#include "TextLayer.h"

#include "GridContentsScale.h"

#include <cmath>

TextLayer::TextLayer()
{
    setPosition(QPointF(0, -10));
    setBounds(QRectF(0, 0, 25, 20));
    setTruncationMode(Truncation::Middle);
    setAlignmentMode(Alignment::Center);
    setAutoresizingMask(WidthSizable);
    setContentsScale(GridContentsScale::value());
    setSubpixelPositioning(true);
    // Whole points keep the text sharp.
    const QRectF f = frame();
    setFrame(QRectF(std::ceil(f.x()), std::ceil(f.y()), f.width(), f.height()));
}

bool TextLayer::containsPoint(const QPointF& point) const
{
    return !m_ignoreHitTest && TextLayerBase::containsPoint(point);
}

void TextLayer::display()
{
    // The grid's scale may have changed since the label was made; the picture takes the current one.
    setContentsScale(GridContentsScale::value());
    TextLayerBase::display();
}

std::optional<LayerAnimation> TextLayer::actionForKey(const QString&)
{
    return std::nullopt;
}
