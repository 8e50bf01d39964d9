#pragma once

#include "Layer.h"

#include <QString>

class TextLayer;

// The rule between categories of tiles, with the category's name in small grey capitals under its
// left end. The layer's name is the category's name; the layout hangs it under another layer.
class GridDivider : public Layer {
public:
    static constexpr double Gap = 30;

    GridDivider();

    // Stores the layer it hangs under (empty: the top of the grid layer), applies the constraints
    // and, outside a re-layout, adds the label with the divider's own name.
    void constrainToTopOfLayerNamed(const QString& layerName);
    void applyConstraints();
    void addLabel(const QString& text, Layer& layer);

    bool reorderMode() const { return m_reorderMode; }
    void setReorderMode(bool reorderMode) { m_reorderMode = reorderMode; }
    QString constrainedLayerName() const { return m_constrainedLayerName; }
    qint64 verticalMarginReduction() const { return m_verticalMarginReduction; }
    void setVerticalMarginReduction(qint64 reduction) { m_verticalMarginReduction = reduction; }
    bool hideLine() const { return m_hideLine; }
    void setHideLine(bool hide);
    // The caption, once added.
    std::shared_ptr<TextLayer> label() const { return m_label; }

    void drawInContext(QPainter& painter) override;
    std::optional<LayerAnimation> actionForKey(const QString& key) override;
    bool shouldInheritContentsScale() const override { return true; }

private:
    bool m_reorderMode = false;
    QString m_constrainedLayerName;
    qint64 m_verticalMarginReduction = 0;
    bool m_hideLine = false;
    std::shared_ptr<TextLayer> m_label;
};
