#pragma once

#include <QPointF>

class GeometryHelpers {
public:
    // Euclidean distance in single precision, as the grid's drag thresholds expect.
    static float distanceBetweenPoints(const QPointF& point1, const QPointF& point2);
};
