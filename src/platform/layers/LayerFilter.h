#pragma once

#include <QColor>

// A filter over a layer's composited content. The one kind the program uses maps white to
// `whitePoint` (each colour channel and the alpha are multiplied by the colour's), which darkens.
struct LayerFilter {
    QColor whitePoint = Qt::white;

    static LayerFilter whitePointAdjust(const QColor& color) { return LayerFilter{color}; }
    bool operator==(const LayerFilter& other) const = default;
};
