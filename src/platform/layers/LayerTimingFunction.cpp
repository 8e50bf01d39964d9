/*
 * Maps linear animation progress to eased progress along a cubic Bézier curve. The named curves
 * differ only in their control points; valueAt() takes its argument as an x, solves for the curve
 * parameter that yields it, and returns the y at that parameter.
 */
#include "LayerTimingFunction.h"

#include <algorithm>
#include <cmath>

LayerTimingFunction LayerTimingFunction::linear()
{
    return {0, 0, 1, 1};
}

LayerTimingFunction LayerTimingFunction::easeIn()
{
    return {0.42, 0, 1, 1};
}

LayerTimingFunction LayerTimingFunction::easeOut()
{
    return {0, 0, 0.58, 1};
}

LayerTimingFunction LayerTimingFunction::easeInEaseOut()
{
    return {0.42, 0, 0.58, 1};
}

LayerTimingFunction LayerTimingFunction::defaultCurve()
{
    return {0.25, 0.1, 0.25, 1};
}

// With both control points on the diagonal, x and y are the same polynomial, so valueAt() can
// return its input unsolved.
LayerTimingFunction::LayerTimingFunction(double x1, double y1, double x2, double y2)
    : m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2), m_linear(x1 == y1 && x2 == y2)
{
}

namespace {
double bezier(double t, double p1, double p2)
{
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double t, double p1, double p2)
{
    const double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}
} // namespace

double LayerTimingFunction::valueAt(double t) const
{
    t = std::clamp(t, 0.0, 1.0);
    if (m_linear || t == 0 || t == 1)
        return t;
    // Find the curve parameter whose x is t: Newton steps, then bisection if they stall.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(s, m_x1, m_x2) - t;
        if (std::abs(error) < 1e-7)
            return bezier(s, m_y1, m_y2);
        const double slope = bezierSlope(s, m_x1, m_x2);
        // Dividing by a nearly flat slope would throw s far off the curve, so bisection takes
        // over.
        if (std::abs(slope) < 1e-6)
            break;
        s -= error / slope;
    }
    // Halving relies on x growing with s, as it does while m_x1 and m_x2 lie in [0, 1].
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        const double x = bezier(s, m_x1, m_x2);
        if (std::abs(x - t) < 1e-7)
            break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bezier(s, m_y1, m_y2);
}
