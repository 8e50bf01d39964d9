#pragma once

#include "TextLayerBase.h"

// The label layer of the grid: tile titles, divider captions, the status line and task rows.
// It starts 25 x 20 points just below its superlayer's origin, centred and truncated in the
// middle, follows its superlayer's width, and never animates implicitly.
class TextLayer : public TextLayerBase {
public:
    TextLayer();

    // When set, the label never contains a point, so clicks reach the layers beneath it.
    bool ignoreHitTest() const { return m_ignoreHitTest; }
    void setIgnoreHitTest(bool ignore) { m_ignoreHitTest = ignore; }

    bool containsPoint(const QPointF& point) const override;
    void display() override;
    bool shouldInheritContentsScale() const override { return true; }
    std::optional<LayerAnimation> actionForKey(const QString& key) override;

private:
    bool m_ignoreHitTest = false;
};
