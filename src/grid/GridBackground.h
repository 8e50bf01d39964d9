#pragma once

#include "Layer.h"

#include <QImage>
#include <QSizeF>

// The layer of the grid window's content: the translucent panel drawn from nine images, the arrow
// that points at the status item (up from the top edge, or down from the bottom edge when the grid
// stands above the item), and the shadow under the toolbar row. The open and close
// animation scales and fades this layer; the grid's main layer is its sublayer.
class GridBackground : public Layer {
public:
    // The strip of the window beyond the panel that the arrow takes.
    static constexpr double ArrowRoom = 20;

    GridBackground();

    // Renders the picture for a layer of frame `frame` into backing().
    void prepareGridBackground(const QRectF& frame);
    const QImage& backing() const { return m_backing; }
    QSizeF backingSize() const { return m_backingSize; }
    // Whether the last picture has its arrow at the bottom.
    bool drawnAboveItem() const { return m_drawnAboveItem; }

    // Where the arrow goes, in points from the window's left edge: its image's left edge (the base
    // keeps clear of the panel's rounded corners) and how far its tip leans aside from the base's
    // middle so as to point at the status item's middle even when the grid is pushed against the
    // screen's edge.
    struct ArrowPlace {
        double left = 0;
        double tipShift = 0;
    };
    static ArrowPlace arrowPlace(const QRectF& statusItemFrame, const QRectF& windowFrame);

    // Takes the picture a replaced background last drew, for the slider's first step to stretch;
    // any other display draws in full as before.
    void keepPictureOf(const GridBackground& earlier);

    // While the icon-size slider is dragged, the last picture is stretched to each new size (see .cpp).
    void display() override;
    void drawInContext(QPainter& painter) override;
    std::optional<LayerAnimation> actionForKey(const QString& key) override;
    bool shouldInheritContentsScale() const override { return true; }

private:
    // The picture of a frame of m_backingSize, drawn by `painter` onto a clear picture.
    void drawGridBackground(QPainter& painter);

    QImage m_backing;
    QSizeF m_backingSize;
    bool m_drawnAboveItem = false;
};
