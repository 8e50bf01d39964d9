/*
 * Moves the window to a stored target frame, either at once or in eased steps about 60 times a
 * second. setWindowFrame and setAnimatedWindowFrame store the frame first and then go through
 * setFrame, which normally prefers the stored frame over its argument. An animated resize uses two
 * scheduler calls: a repeating tick that moves the window, and a single later call that ends the
 * hold during which the two-argument setFrame takes its argument as given.
 */
#include "GridWindow.h"

#include "GridController.h"
#include "ScreenCoordinates.h"

#include <algorithm>

namespace {
constexpr double ResizeFrameInterval = 1.0 / 60;

// Speeds up to the midpoint, then slows down: 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives
// 0.875.
double easeInOut(double t)
{
    return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
}

QRectF interpolate(const QRectF& from, const QRectF& to, double t)
{
    return QRectF(from.x() + (to.x() - from.x()) * t, from.y() + (to.y() - from.y()) * t,
                  from.width() + (to.width() - from.width()) * t, from.height() + (to.height() - from.height()) * t);
}
} // namespace

GridWindow::GridWindow(const QRect& contentRect, QWidget* parent) : TransparentWindow(contentRect, parent)
{
    // keepsStoredFrame compares this title, so changing it here alone would stop the window from
    // holding its stored frame.
    setWindowTitle(QStringLiteral("GridWindow"));
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    setIgnoresMouseEvents(true);
}

GridWindow::~GridWindow()
{
    stopResizeAnimation();
    if (m_finishCall)
        Scheduler::shared().cancel(m_finishCall);
}

QRectF GridWindow::frame() const
{
    return ScreenCoordinates::fromQt(QRectF(geometry()));
}

void GridWindow::setWindowFrame(const QRectF& frame)
{
    stopResizeAnimation();
    m_dragWindowFrame = frame;
    setFrame(this->frame(), true);
}

void GridWindow::setAnimatedWindowFrame(const QRectF& frame, std::function<void()> finished)
{
    m_isAnimatingWindowResize = true;
    // An older pending call would end the hold in the middle of this resize.
    if (m_finishCall)
        Scheduler::shared().cancel(m_finishCall);
    m_finishCall = Scheduler::shared().callAfter(
        AnimatedResizeHold,
        [this] {
            m_finishCall = 0;
            setIsFinishedAnimatingWindowResize();
        },
        this);
    m_dragWindowFrame = frame;
    setFrame(this->frame(), true, true, std::move(finished));
}

// A stored frame with zero width and height counts as none.
bool GridWindow::keepsStoredFrame() const
{
    return windowTitle() == QLatin1String("GridWindow") && !m_dragWindowFrame.isNull();
}

void GridWindow::setFrame(const QRectF& frame, bool)
{
    if (keepsStoredFrame() && !m_isAnimatingWindowResize) {
        applyFrame(m_dragWindowFrame);
        return;
    }
    applyFrame(frame);
}

void GridWindow::setFrame(const QRectF& frame, bool display, bool animate, std::function<void()> finished)
{
    const QRectF target = keepsStoredFrame() ? m_dragWindowFrame : frame;
    stopResizeAnimation();
    if (!animate) {
        setFrame(target, display);
        if (finished)
            finished();
        return;
    }
    const QRectF start = this->frame();
    const double duration = animationResizeTime();
    const double began = Scheduler::shared().now();
    // Each step passes the stored-frame check because an animated resize is under way.
    m_resizeTick = Scheduler::shared().callEvery(
        ResizeFrameInterval,
        [this, start, target, duration, began, finished] {
            // Progress follows the clock, not the number of ticks, so late ticks do not slow the
            // resize; the clamp makes the last step land exactly on the target.
            const double t = std::clamp((Scheduler::shared().now() - began) / duration, 0.0, 1.0);
            applyFrame(t < 1 ? interpolate(start, target, easeInOut(t)) : target);
            if (t >= 1) {
                // Stopped first, so that a new resize begun by `finished` keeps its own tick.
                stopResizeAnimation();
                if (finished)
                    finished();
            }
        },
        this);
}

double GridWindow::animationResizeTime() const
{
    const GridController* controller = GridController::getGridController();
    return controller && controller->isAnimatingSpecialActionsToggle() ? 0.15 : 0.25;
}

void GridWindow::applyFrame(const QRectF& frame)
{
    setGeometry(ScreenCoordinates::toQt(frame).toRect());
}

void GridWindow::stopResizeAnimation()
{
    if (m_resizeTick)
        Scheduler::shared().cancel(m_resizeTick);
    m_resizeTick = 0;
}
