#pragma once

#include "Scheduler.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>

class QLabel;
class TransparentWindow;

// The floating image of a tile being moved: a frameless window above every other (level 3003) that
// lets the pointer through, follows the pointer, and at the end slides to the tile's new place in
// 0.2 s before it goes. One shared instance; a new show is refused until the last one has gone.
// Main thread only; the slide and the delays run on the Scheduler.
class ZRWDragEffectManager : public QObject {
    Q_OBJECT
public:
    static constexpr double SlideDuration = 0.2;
    static constexpr double CleanUpDelay = 0.02;
    static constexpr double OrderOutDelay = 0.05;
    static constexpr double ShowAlpha = 0.9;

    static ZRWDragEffectManager& sharedDragEffectManager();
    ~ZRWDragEffectManager() override;

    // Shows hi over the tile (dragItemStartFrame, global screen coordinates, y down) with the pointer
    // at startPoint; source is told (finishedSlide) when the slide back is over. False while a show runs.
    bool startDragShowFromSourceScreenRect(const QRectF& sourceRect, const QPointF& startPoint,
                                           const QRectF& dragItemStartFrame, const QSizeF& offset,
                                           const QImage& highlightedImage, const QImage& nonHighlightedImage,
                                           bool slideBack, std::function<void()> source);
    // Follows the pointer (the global position of the latest movement).
    void updatePosition(const QPointF& pointer);
    void updatePosition();
    // The plain image slides to dragItemStartFrame.
    void endDragShowWithResult(Qt::DropAction operation);
    // Stops a running slide where it is; its end is reported as not finished.
    void interruptSlideBack();
    // The window's frame in global screen coordinates; empty when no window shows.
    QRectF dragWindowRect() const;
    void updateDragItemStartFrame(const QRectF& frame) { m_dragItemStartFrame = frame; }
    // The end of the slide, finished or interrupted: either way the source cleans up and the window goes.
    void animationDidStop(bool finished);

    bool dragInProgress() const { return m_dragInProgress; }
    bool isSliding() const { return m_slideTimer != 0; }
    bool ignorePositionUpdates() const { return m_ignorePositionUpdates; }
    const QRectF& dragItemStartFrame() const { return m_dragItemStartFrame; }
    TransparentWindow* window() const { return m_window.get(); }

private:
    ZRWDragEffectManager();
    void centerWindowOverPoint(const QPointF& point);
    void setWindowFrame(const QRectF& frame);
    void stepSlide();
    void cleanUp();
    void orderOutWindow();

    std::unique_ptr<TransparentWindow> m_window;
    QLabel* m_imageView = nullptr;
    QRectF m_sourceRect;
    QSizeF m_offset;
    QPointF m_startPoint;
    QSizeF m_insideImageSize;
    QRectF m_dragItemStartFrame;
    QImage m_nonHighlightedImage;
    std::function<void()> m_sourceObject;
    QRectF m_slideFrom;
    double m_slideStart = 0;
    Scheduler::CallId m_slideTimer = 0;
    bool m_slideBack = false;
    bool m_dragInProgress = false;
    bool m_ignorePositionUpdates = false;
};
