#pragma once

#include "Layer.h"

// The content layer inside the grid's main layer: every tile, divider, toolbar button, the status
// line and the task progress area are its sublayers. It leaves the toolbar row above it and room
// for the dividers and the task rows below it.
class GridLayer : public Layer {
public:
    static constexpr double LeftInset = 35;
    static constexpr double WidthInset = 55;
    static constexpr double TopInset = 50;
    static constexpr double BottomInset = 52;

    GridLayer();

    qint64 dividerMarginsExtraHeightAmount() const { return m_dividerMarginsExtraHeightAmount; }
    void setDividerMarginsExtraHeightAmount(qint64 amount) { m_dividerMarginsExtraHeightAmount = amount; }
    qint64 extraHeight() const { return m_extraHeight; }
    void setExtraHeight(qint64 height) { m_extraHeight = height; }

    // Replaces its constraints with the four that place it in the main layer.
    void applyConstraints();

    // Only the fade of a reload animates.
    std::optional<LayerAnimation> actionForKey(const QString& key) override;
    bool shouldInheritContentsScale() const override { return true; }

    // A grid taller than its window scrolls its tiles, dividers and task rows within the viewport
    // (this layer's coordinates; none: the whole grid shows, nothing scrolls). The toolbar row
    // stays: its layers hang by their top edge from this layer's top edge or above it.
    const std::optional<QRectF>& scrollViewport() const { return m_scrollViewport; }
    void setScrollViewport(const std::optional<QRectF>& viewport);
    // How far the scrolled layers have moved up, in points.
    double scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(double offset);
    static bool isToolbarLayer(const Layer& layer);

    QRectF constraintSourceFrame(const Layer& dependant, const Layer* source) const override;
    std::optional<QRectF> clipRectForSublayer(const Layer& sublayer) const override;

private:
    qint64 m_dividerMarginsExtraHeightAmount = 0;
    qint64 m_extraHeight = 0;
    std::optional<QRectF> m_scrollViewport;
    double m_scrollOffset = 0;
};
