#pragma once

#include "Layer.h"

#include <memory>

// The area under the "Task Progress" divider that holds the task rows. The first grid build makes
// it and hands it to the rows (TaskStatusLayers); every later build moves the same layer into its
// new grid layer, so the rows survive.
class TaskProgressAreaLayer : public Layer {
public:
    TaskProgressAreaLayer();

    // Spans the grid layer and starts 20 points below the divider's top edge.
    void constrainUnderneathDivider(const Layer& divider);

    bool animationsDisabled() const { return m_animationsDisabled; }
    void setAnimationsDisabled(bool disabled) { m_animationsDisabled = disabled; }

    std::optional<LayerAnimation> actionForKey(const QString& key) override;

private:
    bool m_animationsDisabled = false;
};
