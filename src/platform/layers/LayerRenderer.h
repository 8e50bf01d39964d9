#pragma once

#include "Layer.h"

#include <QImage>
#include <QTransform>

class QPainter;

// Paints layer trees with QPainter, using the presentation values of animated layers.
class LayerRenderer {
public:
    // Paints `root` as it stands in its superlayer's space; `superlayerToDevice` maps that space
    // (y up) to the painter's (y down). Lays the tree out first. When `adoptScale` is above 0,
    // layers that inherit the window's scale take it (and redraw). Answers whether an animation
    // of a painted layer is still running, so that the caller knows to paint another frame.
    static bool render(Layer& root, QPainter& painter, const QTransform& superlayerToDevice, double adoptScale = 0);

    // The layer alone, drawn in its own bounds, into an image `size` points large at `scale`
    // pixels per point; the bounds' origin lands `offset` points right of and above the image's
    // bottom-left corner.
    static QImage renderToImage(Layer& layer, const QSizeF& size, double scale = 1, const QPointF& offset = {});
};
