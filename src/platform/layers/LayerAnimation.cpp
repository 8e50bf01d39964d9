/*
 * Turns elapsed time into eased progress, and progress into a property value, for one keyed
 * animation. progressAt() measures the time against the total length from activeDuration(), folds
 * it into a single cycle and passes that through the timing curve. interpolate() can then mix two
 * end values at that progress, and add() puts a delta on top of a base value. None of these
 * functions writes the animation's fields.
 */
#include "LayerAnimation.h"

#include "LayerTransform.h"
#include "Scheduler.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>

namespace {
// Animations longer than this (about 30 years) are treated as endless; their end is never scheduled.
constexpr double NeverEnds = 1e9;
} // namespace

double LayerAnimation::activeDuration() const
{
    // A reversal counts as a further pass: 0.25 s with a repeatCount of 2 and autoreverses lasts
    // 0.25 * 2 * 2 = 1 s.
    const double cycles = repeatCount > 0 ? repeatCount : 1;
    return std::max(0.0, duration) * cycles * (autoreverses ? 2 : 1);
}

bool LayerAnimation::isEndless() const
{
    // The negated comparison also catches NaN, which a zero duration times an infinite repeatCount
    // gives; a plain >= would call that finite.
    return !(activeDuration() < NeverEnds);
}

std::optional<double> LayerAnimation::progressAt(double elapsed) const
{
    const bool fillsBackwards = fillMode == FillMode::Backwards || fillMode == FillMode::Both;
    const bool fillsForwards = fillMode == FillMode::Forwards || fillMode == FillMode::Both;
    const double active = activeDuration();
    if (elapsed < 0 && !fillsBackwards)
        return std::nullopt;
    const bool atEnd = elapsed >= active;
    if (atEnd && !fillsForwards)
        return std::nullopt;
    // A zero or negative duration must leave here, before the division by it below.
    if (duration <= 0)
        return timingFunction.valueAt(atEnd ? 1.0 : 0.0);

    // The offset is added after clamping, so it shifts the phase within the cycles but not the
    // moment the animation starts or ends.
    const double local = std::clamp(elapsed, 0.0, active) + timeOffset;
    const double cycles = local / duration;
    // With a duration of 0.5 and autoreverses, 0.6 s is 1.2 cycles: index 1 and fraction 0.2,
    // which becomes 0.8 because odd cycles run backwards.
    double index = std::floor(cycles);
    double fraction = cycles - index;
    // At the very end the last cycle is complete, not the next one beginning.
    if (atEnd && fraction == 0 && index > 0) {
        index -= 1;
        fraction = 1;
    }
    if (autoreverses && std::fmod(index, 2.0) == 1.0)
        fraction = 1 - fraction;
    return timingFunction.valueAt(fraction);
}

double LayerAnimation::currentMediaTime()
{
    return Scheduler::shared().now();
}

QVariant LayerAnimation::interpolate(const QVariant& from, const QVariant& to, double t)
{
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    // The end value picks the type; the start value does so only when the end is invalid.
    const int type = to.isValid() ? to.metaType().id() : from.metaType().id();
    switch (type) {
    case QMetaType::QPointF: {
        const QPointF a = from.toPointF(), b = to.toPointF();
        return QPointF(mix(a.x(), b.x()), mix(a.y(), b.y()));
    }
    case QMetaType::QSizeF: {
        const QSizeF a = from.toSizeF(), b = to.toSizeF();
        return QSizeF(mix(a.width(), b.width()), mix(a.height(), b.height()));
    }
    case QMetaType::QRectF: {
        const QRectF a = from.toRectF(), b = to.toRectF();
        return QRectF(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
    }
    case QMetaType::QColor: {
        const QColor a = from.value<QColor>(), b = to.value<QColor>();
        return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                                float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
    }
    default:
        break;
    }
    if (type == qMetaTypeId<LayerTransform>())
        return QVariant::fromValue(
            LayerTransform::interpolated(from.value<LayerTransform>(), to.value<LayerTransform>(), t));
    return mix(from.toDouble(), to.toDouble());
}

QVariant LayerAnimation::add(const QVariant& base, const QVariant& delta)
{
    switch (base.metaType().id()) {
    case QMetaType::QPointF:
        return base.toPointF() + delta.toPointF();
    case QMetaType::QSizeF:
        return base.toSizeF() + delta.toSizeF();
    case QMetaType::QRectF: {
        const QRectF a = base.toRectF(), b = delta.toRectF();
        return QRectF(a.x() + b.x(), a.y() + b.y(), a.width() + b.width(), a.height() + b.height());
    }
    case QMetaType::QColor: {
        const QColor a = base.value<QColor>(), b = delta.value<QColor>();
        // Sums are held to the range a colour channel can take: 0.8 + 0.5 gives 1.
        auto sum = [](double x, double y) { return float(std::clamp(x + y, 0.0, 1.0)); };
        return QColor::fromRgbF(sum(a.redF(), b.redF()), sum(a.greenF(), b.greenF()), sum(a.blueF(), b.blueF()),
                                sum(a.alphaF(), b.alphaF()));
    }
    default:
        break;
    }
    if (base.metaType().id() == qMetaTypeId<LayerTransform>())
        return QVariant::fromValue(base.value<LayerTransform>().combined(delta.value<LayerTransform>()));
    return base.toDouble() + delta.toDouble();
}
