/*
 * Measures the straight-line distance between two points, subtracting in qreal before narrowing to
 * float.
 */
#include "GeometryHelpers.h"

#include <cmath>

float GeometryHelpers::distanceBetweenPoints(const QPointF& point1, const QPointF& point2)
{
    const float dx = float(point2.x() - point1.x());
    const float dy = float(point2.y() - point1.y());
    return std::sqrt(dx * dx + dy * dy);
}
