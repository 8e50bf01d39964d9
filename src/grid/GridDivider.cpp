/*
 * Draws the thin line between tile categories and carries its caption as a text sublayer. The
 * layout names the layer to hang under; that name is stored and turned into constraints, and the
 * superlayer is asked to lay out again. The caption is taken from the divider's own name at that
 * moment, so the name has to be set first. Animations are allowed only while the controller
 * animates the special-actions toggle.
 */
#include "GridDivider.h"

#include "GridContentsScale.h"
#include "GridController.h"
#include "BundleImages.h"
#include "GridFonts.h"
#include "ImageDrawing.h"
#include "TextLayer.h"

#include <QPainter>

namespace {
// The small control size is two points under the regular one.
constexpr double SmallControlSizeDifference = 2;

bool isAnimatingToggle()
{
    const GridController* controller = GridController::getGridController();
    return controller && controller->isAnimatingSpecialActionsToggle();
}
} // namespace

GridDivider::GridDivider()
{
    setContentsScale(GridContentsScale::value());
    setNeedsDisplayOnBoundsChange(true);
    setAutoresizingMask(WidthSizable);
    // The caption lies below the 5-point frame, at y -15, and would be cut off by clipping.
    setMasksToBounds(false);
    setFrame(QRectF(0, 0, 0, 5));
}

void GridDivider::setHideLine(bool hide)
{
    m_hideLine = hide;
}

void GridDivider::constrainToTopOfLayerNamed(const QString& layerName)
{
    m_constrainedLayerName = layerName;
    applyConstraints();
    if (!m_reorderMode && !isAnimatingToggle())
        addLabel(name(), *this);
}

// Reads the stored layer name and margin reduction, so a changed reduction takes effect only when
// this runs again. A reduction of 10 gives an offset of 10 - 30 = -20, a gap of 20 points. A
// superlayer 400 wide gives a width of 423 starting at -19, so the line ends at 404.
void GridDivider::applyConstraints()
{
    using C = LayerConstraint;
    const double offset = double(m_verticalMarginReduction) - Gap;
    QList<LayerConstraint> constraints;
    if (!m_constrainedLayerName.isEmpty())
        constraints.append(C(C::MaxY, m_constrainedLayerName, C::MinY, offset));
    else
        constraints.append(C(C::MinY, C::Superlayer, C::MaxY, offset));
    constraints.append(C(C::Width, C::Superlayer, C::Width, 1, 23));
    constraints.append(C(C::MinX, C::Superlayer, C::MinX, -19));
    setConstraints(constraints);
    if (superlayer())
        superlayer()->setNeedsLayout();
}

void GridDivider::addLabel(const QString& text, Layer& layer)
{
    auto label = std::make_shared<TextLayer>();
    label->setAlignmentMode(TextLayer::Alignment::Left);
    label->setTruncationMode(TextLayer::Truncation::End);
    label->setFont(GridFonts::systemFont(QFont::Bold));
    label->setFontSize(GridFonts::systemFontSize() - SmallControlSizeDifference);
    label->setLetterSpacing(-0.1);
    label->setForegroundColor(QColor::fromRgbF(0.414f, 0.417f, 0.412f, 1.0f));
    label->setString(text.toUpper());
    label->setPosition(QPointF(30, -15));
    // The caption runs from its start to the divider's right end, whenever the divider is sized.
    const QRectF f = label->frame();
    label->setFrame(QRectF(f.x(), f.y(), f.width() + layer.bounds().width(), f.height()));
    // Only the divider's own caption is replaced and remembered; a label added to another layer
    // leaves m_label alone.
    if (m_label && &layer == this)
        m_label->removeFromSuperlayer();
    layer.addSublayer(label);
    if (&layer == this)
        m_label = label;
}

void GridDivider::drawInContext(QPainter& painter)
{
    // The scale is refreshed first because the image is picked by it.
    setContentsScale(GridContentsScale::value());
    if (m_hideLine)
        return;
    const QRectF line = toDrawing(QRectF(0, 0, bounds().width(), 2));
    const QImage image = BundleImages::imageNamed(QStringLiteral("divider"), contentsScale());
    if (!ImageDrawing::drawThreePartImage(painter, line, image, image, image))
        painter.fillRect(line.adjusted(0, 1, 0, 0), QColor(0, 0, 0, 40));
}

std::optional<LayerAnimation> GridDivider::actionForKey(const QString& key)
{
    if (isAnimatingToggle())
        return Layer::actionForKey(key);
    return std::nullopt;
}
