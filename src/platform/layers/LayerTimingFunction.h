#pragma once

// The pacing of an animation: a cubic Bézier curve from (0, 0) to (1, 1) through two control points.
class LayerTimingFunction {
public:
    static LayerTimingFunction linear();
    static LayerTimingFunction easeIn();
    static LayerTimingFunction easeOut();
    static LayerTimingFunction easeInEaseOut();
    // The pacing of implicit animations when the transaction names none.
    static LayerTimingFunction defaultCurve();

    LayerTimingFunction(double x1, double y1, double x2, double y2);
    LayerTimingFunction() : LayerTimingFunction(0, 0, 1, 1) {}

    // Eased progress for a linear progress t in [0, 1].
    double valueAt(double t) const;
    bool isLinear() const { return m_linear; }

    bool operator==(const LayerTimingFunction& other) const = default;

private:
    double m_x1, m_y1, m_x2, m_y2;
    bool m_linear;
};
