#pragma once

#include "Scheduler.h"
#include "TransparentWindow.h"

#include <QRectF>

#include <functional>

// The grid window: shows the grid's layers, never takes the mouse or the focus, and keeps the
// frame the grid controller gave it. Frames here are y-up global frames (ScreenCoordinates).
class GridWindow : public TransparentWindow {
    Q_OBJECT
public:
    static constexpr double AnimatedResizeHold = 0.3;

    explicit GridWindow(const QRect& contentRect = QRect(), QWidget* parent = nullptr);
    ~GridWindow() override;

    // The window's frame now (y up).
    QRectF frame() const;

    // Stores the frame and moves the window there at once.
    void setWindowFrame(const QRectF& frame);
    // Stores the frame and moves the window there with the resize animation; `finished` runs when
    // the window has arrived.
    void setAnimatedWindowFrame(const QRectF& frame, std::function<void()> finished = {});
    void setIsFinishedAnimatingWindowResize() { m_isAnimatingWindowResize = false; }

    // Any frame change: apart from the moments of an animated resize, the window stays on the
    // frame the controller stored.
    void setFrame(const QRectF& frame, bool display);
    void setFrame(const QRectF& frame, bool display, bool animate, std::function<void()> finished = {});
    // Length of an animated frame change in seconds.
    double animationResizeTime() const;

    QRectF dragWindowFrame() const { return m_dragWindowFrame; }
    bool isAnimatingWindowResize() const { return m_isAnimatingWindowResize; }
    bool isResizeAnimationRunning() const { return m_resizeTick != 0; }

private:
    bool keepsStoredFrame() const;
    void applyFrame(const QRectF& frame);
    void stopResizeAnimation();

    QRectF m_dragWindowFrame;
    bool m_isAnimatingWindowResize = false;
    Scheduler::CallId m_resizeTick = 0;
    Scheduler::CallId m_finishCall = 0;
};
