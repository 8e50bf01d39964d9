/*
 * Positions the area by constraints against its superlayer and a named divider, and withholds
 * every implicit animation while its flag is set.
 */
#include "TaskProgressAreaLayer.h"

TaskProgressAreaLayer::TaskProgressAreaLayer() = default;

void TaskProgressAreaLayer::constrainUnderneathDivider(const Layer& divider)
{
    using C = LayerConstraint;
    addConstraint(C(C::MinX, C::Superlayer, C::MinX));
    addConstraint(C(C::MaxX, C::Superlayer, C::MaxX));
    // The y axis points up: a divider top at 300 puts this top at 280.
    addConstraint(C(C::MaxY, divider.name(), C::MaxY, -20));
}

std::optional<LayerAnimation> TaskProgressAreaLayer::actionForKey(const QString& key)
{
    if (m_animationsDisabled)
        return std::nullopt;
    return Layer::actionForKey(key);
}
