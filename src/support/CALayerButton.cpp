/*
 * Implements a layer that draws one image as its contents and passes clicks to a weakly held
 * target.
 */
#include "CALayerButton.h"

#include "GridContentsScale.h"

CALayerButton::CALayerButton()
{
    setContentsScale(GridContentsScale::value());
    setNeedsDisplayOnBoundsChange(true);
}

void CALayerButton::setTarget(QObject* target)
{
    m_objectTarget = target;
    m_layerTarget.reset();
}

// Only one of the two references is set at a time; each setter clears the other, because
// targetAs() looks at the object first.
void CALayerButton::setTarget(const std::shared_ptr<Layer>& target)
{
    m_objectTarget = nullptr;
    m_layerTarget = target;
}

bool CALayerButton::hasTarget() const
{
    return m_objectTarget || !m_layerTarget.expired();
}

void CALayerButton::setIcon(const QImage& icon)
{
    m_icon = icon;
    setNeedsDisplay();
}

void CALayerButton::performAction()
{
    if (m_action && hasTarget())
        m_action(this);
}

std::optional<LayerAnimation> CALayerButton::actionForKey(const QString&)
{
    return std::nullopt;
}

void CALayerButton::display()
{
    setContents(m_icon);
}
