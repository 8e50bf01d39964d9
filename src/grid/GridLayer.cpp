#include "GridLayer.h"

#include "GridController.h"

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
