/*
 * Adds up the pixel deltas of one scroll gesture and, when it ends, calls goBack or goForward if
 * the horizontal sum is large enough.
 */
#include "SwipeableWebView.h"

#include <cmath>

bool SwipeableWebView::scrollWheel(Phase phase, QPointF delta, double boundsX, double boundsWidth)
{
    switch (phase) {
    case Phase::Began:
        m_currentSum = 0;
        m_canGoLeft = boundsX <= 0;
        m_canGoRight = boundsX + boundsWidth >= boundsWidth;
        m_scrollDeltaX = 0;
        m_scrollDeltaY = 0;
        return false;
    case Phase::Changed: {
        m_scrollDeltaX += float(delta.x());
        m_scrollDeltaY += float(delta.y());
        // A mostly vertical gesture scrolls the page.
        if (std::fabs(m_scrollDeltaY) > std::fabs(m_scrollDeltaX) && m_currentSum == 0)
            return false;
        // Once m_currentSum is set, the vertical test above no longer applies, so a swipe under
        // way isn't lost to a slanting finger.
        const float dx = m_scrollDeltaX;
        if (dx == 0 || (dx > 0 && !m_canGoLeft) || (dx < 0 && !m_canGoRight)) {
            m_currentSum = 0;
            return false;
        }
        // A sum of 25 pixels gives -0.025 and goes back at the end. Exactly 10 isn't enough: 0.01
        // in single precision lies just below the double threshold.
        m_currentSum = -dx / 1000;
        return true;
    }
    case Phase::Ended:
        // Single-precision sums against double-precision thresholds, as the slides were tuned with.
        if (double(m_currentSum) < -0.01 && m_canGoLeft) {
            if (goBack)
                goBack();
        } else if (double(m_currentSum) >= 0.01 && m_canGoRight) {
            if (goForward)
                goForward();
        }
        m_currentSum = 0;
        return false;
    case Phase::Cancelled:
    case Phase::MayBegin:
        // Forgets the sum, so a cancelled gesture turns no slide.
        m_currentSum = 0;
        return false;
    case Phase::None:
        break;
    }
    return false;
}
