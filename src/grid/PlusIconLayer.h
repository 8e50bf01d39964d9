#pragma once

#include "Layer.h"

#include <QImage>

// The "plus" badge of a "Copy Files" tile: a layer over the tile, widened by 5 points on each
// side, that draws the image near the tile's bottom-right corner.
class PlusIconLayer : public Layer {
public:
    PlusIconLayer();

    // Covers the cell widened by 5 points to the left and right.
    void applyConstraints();
    // Where the image goes in a badge `width` points wide, for tiles of `iconSize` points (y up).
    static QRectF plusRect(double width, qint64 iconSize);

    bool highlighted() const override { return m_highlighted; }
    void setHighlighted(bool highlighted) override;
    const QImage& plusIcon() const { return m_plusIcon; }

    void display() override;
    void drawInContext(QPainter& painter) override;
    std::optional<LayerAnimation> actionForKey(const QString& key) override;
    bool shouldInheritContentsScale() const override { return true; }

private:
    bool m_highlighted = false;
    QImage m_plusIcon;
};
