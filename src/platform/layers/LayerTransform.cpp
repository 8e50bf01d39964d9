/*
 * Builds layer transforms from single components, blends and adds them component by component, and
 * turns them into a matrix only in toQTransform().
 */
#include "LayerTransform.h"

LayerTransform LayerTransform::makeScale(double sx, double sy)
{
    LayerTransform t;
    t.scaleX = sx;
    t.scaleY = sy;
    return t;
}

LayerTransform LayerTransform::makeRotation(double radians)
{
    LayerTransform t;
    t.rotation = radians;
    return t;
}

LayerTransform LayerTransform::makeTranslation(double tx, double ty)
{
    LayerTransform t;
    t.translateX = tx;
    t.translateY = ty;
    return t;
}

bool LayerTransform::isIdentity() const
{
    return scaleX == 1 && scaleY == 1 && rotation == 0 && translateX == 0 && translateY == 0;
}

// For scale 2, rotation π/2 and translateX 10, the point (1, 0) goes to (2, 0), then (0, 2), then
// (10, 2).
QTransform LayerTransform::toQTransform() const
{
    // Qt composes left to right: the point is scaled first, then turned, then moved.
    QTransform t = QTransform::fromScale(scaleX, scaleY);
    if (rotation != 0) {
        QTransform r;
        r.rotateRadians(rotation);
        t *= r;
    }
    if (translateX != 0 || translateY != 0)
        t *= QTransform::fromTranslate(translateX, translateY);
    return t;
}

// Not a matrix product: scaleX 2 with translateX 10, combined with scaleX 3, gives 6 and 10, where
// multiplying the matrices would stretch the offset to 30.
LayerTransform LayerTransform::combined(const LayerTransform& other) const
{
    LayerTransform t;
    t.scaleX = scaleX * other.scaleX;
    t.scaleY = scaleY * other.scaleY;
    t.rotation = rotation + other.rotation;
    t.translateX = translateX + other.translateX;
    t.translateY = translateY + other.translateY;
    return t;
}

// t is not clamped, so values outside [0, 1] extrapolate. Angles mix as plain numbers: from 0 to
// 2π is a full turn, not standing still.
LayerTransform LayerTransform::interpolated(const LayerTransform& from, const LayerTransform& to, double t)
{
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    LayerTransform r;
    r.scaleX = mix(from.scaleX, to.scaleX);
    r.scaleY = mix(from.scaleY, to.scaleY);
    r.rotation = mix(from.rotation, to.rotation);
    r.translateX = mix(from.translateX, to.translateX);
    r.translateY = mix(from.translateY, to.translateY);
    return r;
}
