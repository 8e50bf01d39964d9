#include "CALayerServicesKeyLabel.h"

#include "GridContentsScale.h"
#include "GridFonts.h"
#include "TextLayer.h"
#include "UserDefaults.h"

#include <QFontMetricsF>
#include <QImage>

#include <cmath>

namespace {
using C = LayerConstraint;

QList<LayerConstraint> placement(qint64 position, bool special)
{
    const QString super = C::Superlayer;
    if (special)
        return {C(C::MidY, super, C::MidY, 2), C(C::MidX, super, C::MidX, 0)};
    switch (position) {
    case 1:
        return {C(C::MaxY, super, C::MaxY, -5), C(C::MinX, super, C::MinX, 5)};
    case 2:
        return {C(C::MaxY, super, C::MaxY, -5), C(C::MaxX, super, C::MaxX, -5)};
    case 3:
        return {C(C::MinY, super, C::MinY, 5), C(C::MinX, super, C::MinX, 5)};
    case 4:
        return {C(C::MinY, super, C::MinY, 5), C(C::MaxX, super, C::MaxX, -5)};
    default:
        return {C(C::MidY, super, C::MidY, 0), C(C::MidX, super, C::MidX, 0)};
    }
}
} // namespace

CALayerServicesKeyLabel::CALayerServicesKeyLabel()
{
    setNeedsDisplayOnBoundsChange(true);
    setContentsScale(GridContentsScale::value());
    setCornerRadius(2);
    setBackgroundColor(QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1));
    setOpacity(0.8);
}

void CALayerServicesKeyLabel::displayLabel(const QString& key, bool specialService)
{
    setConstraints(placement(UserDefaults::standard().integerForKey(CALayerServicesKeyLabel::PositionDefaultsKey),
                             specialService));

    auto text = std::make_shared<TextLayer>();
    text->setIgnoreHitTest(true);
    text->setString(key);
    text->setTruncationMode(TextLayer::Truncation::None);
    text->setFont(GridFonts::systemFont(QFont::Medium));
    text->setFontSize(std::ceil(bounds().height()));
    text->setAutoresizingMask(NotSizable);
    // The text layer is as high as the font's line and wide enough for the key, so that
    // centring it centres the key.
    QImage measuring(1, 1, QImage::Format_ARGB32_Premultiplied);
    measuring.setDotsPerMeterX(3780);
    measuring.setDotsPerMeterY(3780);
    if (specialService) {
        // A special tile's key is a word and a letter ("Ctrl+D"): the badge widens to hold it, up to the
        // tile's width (twice its own), and a key wider than that is drawn smaller.
        const double widest = bounds().width() * 2;
        const double advance = QFontMetricsF(text->drawingFont(), &measuring).horizontalAdvance(key);
        if (advance + 6 > widest)
            text->setFontSize(text->fontSize() * (widest - 6) / advance);
        const double needed = std::ceil(QFontMetricsF(text->drawingFont(), &measuring).horizontalAdvance(key) + 6);
        if (needed > bounds().width())
            setBounds(QRectF(0, 0, std::min(needed, widest), bounds().height()));
    }
    const QFontMetricsF metrics(text->drawingFont(), &measuring);
    text->setBounds(QRectF(0, 0, std::ceil(std::max(bounds().width(), metrics.horizontalAdvance(key)) + 4),
                           std::ceil(metrics.ascent() + metrics.descent())));
    text->setConstraints({C(C::MidX, C::Superlayer, C::MidX, 0), C(C::MidY, C::Superlayer, C::MidY, 0)});
    if (m_textLayer)
        m_textLayer->removeFromSuperlayer();
    m_textLayer = text;
    addSublayer(text);
}

void CALayerServicesKeyLabel::display()
{
    setContentsScale(GridContentsScale::value());
    Layer::display();
    // The picture has contentsScale() pixels per point; saying so keeps it at its size in points
    // wherever it is copied pixel for pixel.
    QImage picture = contents();
    picture.setDevicePixelRatio(contentsScale());
    setContents(picture);
}

std::optional<LayerAnimation> CALayerServicesKeyLabel::actionForKey(const QString&)
{
    return std::nullopt;
}

bool CALayerServicesKeyLabel::containsPoint(const QPointF&) const
{
    return false;
}
