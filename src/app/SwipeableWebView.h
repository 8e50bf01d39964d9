#pragma once

#include <QPointF>

#include <functional>

// Two-finger horizontal swipes over the welcome page move between its slides. Fed with each scroll
// event's phase and pixel deltas; answers whether the event was taken (the page must not see it).
class SwipeableWebView {
public:
    enum class Phase { Began, Changed, Ended, Cancelled, MayBegin, None };

    // `boundsX` is where the page is scrolled to horizontally, `boundsWidth` the view's width.
    bool scrollWheel(Phase phase, QPointF delta, double boundsX, double boundsWidth);

    std::function<void()> goBack;
    std::function<void()> goForward;

    float currentSum() const { return m_currentSum; }
    bool canGoLeft() const { return m_canGoLeft; }
    bool canGoRight() const { return m_canGoRight; }

private:
    float m_currentSum = 0;
    bool m_canGoLeft = false;
    bool m_canGoRight = false;
    float m_scrollDeltaX = 0;
    float m_scrollDeltaY = 0;
};
