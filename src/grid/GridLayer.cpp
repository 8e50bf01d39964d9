/*
 * Places the grid's content layer inside the main layer and scrolls part of its sublayers without
 * moving the layer itself. The scroll is one offset that is used in two places: setScrollOffset
 * shifts the layers already placed, and constraintSourceFrame adds the same offset in later
 * layouts, so the two must agree. Whether a layer belongs to the toolbar is read from its
 * constraints, and such layers neither scroll nor are clipped.
 */
#include "GridLayer.h"

#include "GridController.h"

#include <algorithm>

GridLayer::GridLayer() = default;

void GridLayer::applyConstraints()
{
    using C = LayerConstraint;
    const QString super = C::Superlayer;
    const double bottom = double(m_dividerMarginsExtraHeightAmount + m_extraHeight) + BottomInset;
    setConstraints({
        C(C::Width, super, C::Width, 1, -WidthInset),
        C(C::MinX, super, C::MinX, LeftInset),
        C(C::MinY, super, C::MinY, bottom),
        C(C::MaxY, super, C::MaxY, -TopInset),
    });
    if (superlayer())
        superlayer()->setNeedsLayout();
}

std::optional<LayerAnimation> GridLayer::actionForKey(const QString& key)
{
    const GridController* controller = GridController::getGridController();
    if (controller && controller->reloadingWithFade())
        return Layer::actionForKey(key);
    return std::nullopt;
}

// A new toolbar layer must hang from the top edge with an offset of zero or more; a tile hung
// there with a negative offset counts as scrolled.
bool GridLayer::isToolbarLayer(const Layer& layer)
{
    using C = LayerConstraint;
    const QList<LayerConstraint>& constraints = layer.constraints();
    return std::any_of(constraints.begin(), constraints.end(), [](const LayerConstraint& c) {
        return c.attribute == C::MaxY && c.sourceName == C::Superlayer && c.sourceAttribute == C::MaxY && c.offset >= 0;
    });
}

void GridLayer::setScrollViewport(const std::optional<QRectF>& viewport)
{
    if (viewport == m_scrollViewport)
        return;
    m_scrollViewport = viewport;
    // Without a viewport nothing may stay shifted, so the layers go back by the whole offset.
    if (!viewport)
        setScrollOffset(0);
    requestRedraw();
}

void GridLayer::setScrollOffset(double offset)
{
    const double delta = offset - m_scrollOffset;
    if (delta == 0)
        return;
    m_scrollOffset = offset;
    // The scrolled layers move at once; a later layout places them the same way (constraintSourceFrame).
    LayerTransaction::Scope noAnimation(true);
    for (const LayerPtr& layer : sublayers()) {
        if (!isToolbarLayer(*layer))
            layer->setPosition(layer->position() + QPointF(0, delta));
    }
}

QRectF GridLayer::constraintSourceFrame(const Layer& dependant, const Layer* source) const
{
    const QRectF frame = Layer::constraintSourceFrame(dependant, source);
    if (m_scrollOffset == 0 || isToolbarLayer(dependant))
        return frame;
    // A scrolled layer placed against this layer or a toolbar button moves with the scroll.
    if (!source || isToolbarLayer(*source))
        return frame.translated(0, m_scrollOffset);
    // A scrolled source has already moved, so adding the offset again would shift its dependants
    // twice.
    return frame;
}

std::optional<QRectF> GridLayer::clipRectForSublayer(const Layer& sublayer) const
{
    if (!m_scrollViewport || isToolbarLayer(sublayer))
        return std::nullopt;
    return m_scrollViewport;
}
