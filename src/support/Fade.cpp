/*
 * Shows or hides a widget, either at once or by stepping its opacity from a repeating scheduler
 * call. The call's id is kept as a property on the widget itself, where stopFade() finds it to
 * cancel the fade. The last step of a fade cancels its own call and takes the opacity setting away
 * again.
 */
#include "Fade.h"

#include "LayerTimingFunction.h"
#include "Scheduler.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>

namespace {
constexpr double Duration = 0.5;
constexpr double FrameInterval = 1.0 / 60;
const char* const FadeCallProperty = "qvFadeCall";

void stopFade(QWidget* view)
{
    const QVariant call = view->property(FadeCallProperty);
    if (call.isValid())
        Scheduler::shared().cancel(call.value<Scheduler::CallId>());
    view->setProperty(FadeCallProperty, QVariant());
}

// Windows fade through their own opacity; child widgets through an opacity effect.
void setOpacity(QWidget* view, double opacity)
{
    if (view->isWindow()) {
        view->setWindowOpacity(opacity);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// Leaves a child's effect of another kind in place. Passing null makes the widget delete its
// opacity effect.
void clearOpacity(QWidget* view)
{
    if (view->isWindow())
        view->setWindowOpacity(1.0);
    else if (qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect()))
        view->setGraphicsEffect(nullptr);
}
} // namespace

namespace Fade {
void setHidden(QWidget* view, bool hidden, bool fade)
{
    if (!view)
        return;
    // Comes before any change to the widget, or a fade still running would go on setting its
    // opacity and might hide it later.
    stopFade(view);
    if (!fade) {
        clearOpacity(view);
        view->setHidden(hidden);
        return;
    }
    if (!hidden) {
        // Set before show(), so that the widget doesn't appear at full opacity first.
        setOpacity(view, 0.0);
        view->show();
    }
    Scheduler& scheduler = Scheduler::shared();
    const double start = scheduler.now();
    const LayerTimingFunction curve = LayerTimingFunction::easeInEaseOut();
    QPointer<QWidget> target(view);
    const Scheduler::CallId call = scheduler.callEvery(
        FrameInterval,
        [target, start, hidden, curve] {
            if (!target)
                return;
            // Progress follows the clock, not a count of frames: 0.25 seconds after the start t is
            // 0.5, however many calls were late.
            const double t = std::min(1.0, (Scheduler::shared().now() - start) / Duration);
            const double shown = curve.valueAt(t);
            setOpacity(target, hidden ? 1.0 - shown : shown);
            if (t < 1.0)
                return;
            stopFade(target);
            clearOpacity(target);
            if (hidden)
                target->hide();
        },
        view);
    view->setProperty(FadeCallProperty, QVariant::fromValue(call));
}
} // namespace Fade
