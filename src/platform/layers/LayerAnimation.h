#pragma once

#include "LayerTimingFunction.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <limits>
#include <optional>

// One keyed animation of a layer property between two values, as added to a layer.
// Times are in seconds of the Scheduler's clock (currentMediaTime()).
//
// Key paths: "opacity", "position", "position.x", "position.y", "bounds", "bounds.size",
// "bounds.size.width", "bounds.size.height", "transform", "transform.rotation", "transform.scale",
// "transform.scale.x", "transform.scale.y", "transform.translation.x", "transform.translation.y",
// "contentsRect", "contentsRect.size.width", "contentsRect.size.height", "backgroundColor",
// "cornerRadius". Values are double, QPointF, QSizeF, QRectF, QColor or LayerTransform.
struct LayerAnimation {
    enum class FillMode { Removed, Forwards, Backwards, Both };
    static constexpr double Endless = std::numeric_limits<double>::infinity();

    LayerAnimation() = default;
    explicit LayerAnimation(const QString& path) : keyPath(path) {}

    QString keyPath;
    // An invalid value stands for the layer's own (model) value.
    QVariant fromValue;
    QVariant toValue;
    double duration = 0.25;
    // Cycles to play; 0 plays once; Endless (or any count too long to end) never ends.
    double repeatCount = 0;
    bool autoreverses = false;
    // The value is added to the layer's value instead of replacing it.
    bool additive = false;
    // Shifts the animation's own clock, e.g. to start mid-cycle.
    double timeOffset = 0;
    // When it starts on the media clock; 0 means when it is added.
    double beginTime = 0;
    FillMode fillMode = FillMode::Removed;
    bool removedOnCompletion = true;
    LayerTimingFunction timingFunction = LayerTimingFunction::linear();
    // Called once when the animation ends (finished true) or is removed or replaced before its
    // end (finished false); always from the event loop, never from inside the call that stopped it.
    std::function<void(bool finished)> didStop;

    // Total active time in seconds; infinite when it never ends.
    double activeDuration() const;
    bool isEndless() const;
    // Eased progress in [0, 1] at `elapsed` seconds after beginTime, or none when the animation
    // has no effect then (before its start or after its end without a matching fill mode).
    std::optional<double> progressAt(double elapsed) const;

    static double currentMediaTime();
    static QVariant interpolate(const QVariant& from, const QVariant& to, double t);
    static QVariant add(const QVariant& base, const QVariant& delta);
};
