#pragma once

#include <QMetaType>
#include <QTransform>

// A layer's 2-D transform: scale, then rotation (radians, counter-clockwise with y up), then
// translation. It is kept as components, not as a matrix, so that animations between two
// transforms interpolate what a reader sees (a shrinking scale, a turning angle).
struct LayerTransform {
    double scaleX = 1;
    double scaleY = 1;
    double rotation = 0;
    double translateX = 0;
    double translateY = 0;

    static LayerTransform identity() { return {}; }
    static LayerTransform makeScale(double sx, double sy);
    static LayerTransform makeRotation(double radians);
    static LayerTransform makeTranslation(double tx, double ty);

    bool isIdentity() const;
    QTransform toQTransform() const;
    // Component-wise sum of two transforms: scales multiply, angles and offsets add. Additive
    // animations combine with the layer's own transform this way.
    LayerTransform combined(const LayerTransform& other) const;
    static LayerTransform interpolated(const LayerTransform& from, const LayerTransform& to, double t);

    bool operator==(const LayerTransform& other) const = default;
};

Q_DECLARE_METATYPE(LayerTransform)
