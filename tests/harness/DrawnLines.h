#pragma once

#include "Layer.h"
#include "LayerRenderer.h"

#include <QImage>
#include <QList>
#include <QRectF>

#include <algorithm>

// The lines of text a layer draws, judged from its pixels rather than from its own measure: the layer is
// rendered alone on a clear image, and each run of pixel rows that hold ink is one drawn line. Answers each
// line's ink box in the layer's bounds (y up), the top line first.
inline QList<QRectF> drawnLines(Layer& layer, double scale = 2)
{
    const QRectF b = layer.bounds();
    const QImage image = LayerRenderer::renderToImage(layer, b.size(), scale).convertToFormat(QImage::Format_ARGB32);
    QList<QRectF> lines;
    int top = -1;
    int left = image.width();
    int right = -1;
    for (int row = 0; row <= image.height(); ++row) {
        int first = image.width();
        int last = -1;
        if (row < image.height()) {
            const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(row));
            for (int x = 0; x < image.width(); ++x) {
                // Faint edges of smoothing are no ink.
                if (qAlpha(pixels[x]) > 64) {
                    first = std::min(first, x);
                    last = x;
                }
            }
        }
        if (last >= 0) {
            top = top < 0 ? row : top;
            left = std::min(left, first);
            right = std::max(right, last);
        } else if (top >= 0) {
            lines << QRectF(b.x() + left / scale, b.y() + b.height() - row / scale, (right + 1 - left) / scale,
                            (row - top) / scale);
            top = -1;
            left = image.width();
            right = -1;
        }
    }
    return lines;
}
