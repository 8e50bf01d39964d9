/*
 * Shows one floating image of a dragged tile and carries it through a single show at a time. A
 * start places the window over the tile, position updates move it with the pointer, and the end
 * call starts a timed slide to the tile's frame. When the slide stops, the source's callback runs,
 * then two short Scheduler delays blank and hide the window. m_dragInProgress stays set through
 * all of this, so a new show is accepted only after the last delay.
 */
#include "ZRWDragEffectManager.h"

#include "ProgramWindows.h"
#include "TransparentWindow.h"
#include "WindowLevel.h"

#include <QCursor>
#include <QLabel>
#include <QPixmap>

#include <cmath>

namespace {
// Steps of the slide: about one per frame.
constexpr double SlideStep = 1.0 / 60.0;

// Size in device-independent units: 128 pixels at ratio 2 give 64. A ratio of zero or less counts
// as 1, which avoids a division by zero.
QSizeF pointSize(const QImage& image)
{
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    return QSizeF(image.width() / ratio, image.height() / ratio);
}
} // namespace

ZRWDragEffectManager& ZRWDragEffectManager::sharedDragEffectManager()
{
    // Allocated once and not deleted here, so static destruction doesn't tear down its widgets
    // after the application object is gone.
    static ZRWDragEffectManager* manager = new ZRWDragEffectManager;
    return *manager;
}

ZRWDragEffectManager::ZRWDragEffectManager() : m_window(std::make_unique<TransparentWindow>(QRect(0, 0, 64, 64)))
{
    m_window->setObjectName(QStringLiteral("DragEffectWindow"));
    m_window->setWindowTitle(QStringLiteral("Moving Tile"));
    m_window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    // The pointer passes through to the grid's events view, which keeps tracking the move.
    m_window->setIgnoresMouseEvents(true);
    WindowLevel::set(m_window.get(), WindowLevel::DraggedTile);
    ProgramWindows::mark(m_window.get());
    m_imageView = new QLabel;
    // The pixmap stretches with the label, so the image resizes along with the window during the
    // slide.
    m_imageView->setScaledContents(true);
    m_imageView->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setContentView(m_imageView);
    m_window->setWindowOpacity(0);
}

ZRWDragEffectManager::~ZRWDragEffectManager()
{
    if (m_slideTimer)
        Scheduler::shared().cancel(m_slideTimer);
}

bool ZRWDragEffectManager::startDragShowFromSourceScreenRect(const QRectF& sourceRect, const QPointF& startPoint,
                                                             const QRectF& dragItemStartFrame, const QSizeF& offset,
                                                             const QImage& highlightedImage,
                                                             const QImage& nonHighlightedImage, bool slideBack,
                                                             std::function<void()> source)
{
    if (m_dragInProgress)
        return false;
    m_dragInProgress = true;
    m_sourceRect = sourceRect;
    m_startPoint = startPoint;
    m_offset = offset;
    m_slideBack = slideBack;
    m_insideImageSize = pointSize(highlightedImage);
    m_dragItemStartFrame = dragItemStartFrame;
    m_nonHighlightedImage = nonHighlightedImage;
    m_sourceObject = std::move(source);

    m_imageView->setPixmap(QPixmap::fromImage(highlightedImage));
    // The size must be set first: centerWindowOverPoint() keeps the window's current size and
    // replaces only the position.
    setWindowFrame(QRectF(m_window->pos(), m_insideImageSize));
    centerWindowOverPoint(startPoint);
    m_window->setWindowOpacity(ShowAlpha);
    m_window->show();
    m_window->raise();
    m_ignorePositionUpdates = false;
    return true;
}

void ZRWDragEffectManager::updatePosition(const QPointF& pointer)
{
    // After the slide isSliding() is false while m_dragInProgress is still true;
    // m_ignorePositionUpdates keeps the image still in that gap.
    if (!m_ignorePositionUpdates && m_dragInProgress && !isSliding())
        centerWindowOverPoint(pointer);
}

void ZRWDragEffectManager::updatePosition()
{
    updatePosition(QPointF(QCursor::pos()));
}

// With a press at (110, 210) on a tile at (100, 200), a pointer at (150, 230) puts the window at
// (140, 220).
void ZRWDragEffectManager::centerWindowOverPoint(const QPointF& point)
{
    // The image keeps the offset from the pointer that the press had.
    const QPointF origin = point - m_startPoint + m_dragItemStartFrame.topLeft();
    setWindowFrame(QRectF(origin, m_window->size()));
}

void ZRWDragEffectManager::setWindowFrame(const QRectF& frame)
{
    // With the origin already whole, toRect() rounds the size the same way at every position.
    m_window->setGeometry(QRectF(QPointF(std::round(frame.x()), std::round(frame.y())), frame.size()).toRect());
}

QRectF ZRWDragEffectManager::dragWindowRect() const
{
    if (!m_dragInProgress)
        return QRectF();
    return QRectF(m_window->geometry());
}

void ZRWDragEffectManager::endDragShowWithResult(Qt::DropAction)
{
    if (!m_dragInProgress || isSliding())
        return;
    m_imageView->setPixmap(QPixmap::fromImage(m_nonHighlightedImage));
    m_slideFrom = QRectF(m_window->geometry());
    m_slideStart = Scheduler::shared().now();
    m_slideTimer = Scheduler::shared().callEvery(
        SlideStep, [this] { stepSlide(); }, this);
}

void ZRWDragEffectManager::stepSlide()
{
    // Progress follows the clock, not the number of steps, so late calls don't lengthen the slide:
    // 0.05 s in, t is 0.25. The cap at 1 makes a late last step land exactly on the target.
    const double t = std::min(1.0, (Scheduler::shared().now() - m_slideStart) / SlideDuration);
    const QRectF& a = m_slideFrom;
    // Read anew at each step, so updateDragItemStartFrame() can redirect a running slide.
    const QRectF& b = m_dragItemStartFrame;
    setWindowFrame(QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
                          a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t));
    if (t >= 1.0)
        animationDidStop(true);
}

void ZRWDragEffectManager::interruptSlideBack()
{
    if (isSliding())
        animationDidStop(false);
}

void ZRWDragEffectManager::animationDidStop(bool)
{
    if (m_slideTimer)
        Scheduler::shared().cancel(m_slideTimer);
    // Zero is what isSliding() reads as no slide; it is set before the source runs.
    m_slideTimer = 0;
    // Finished or not, the show ends here: an interrupted slide that left it on would refuse every
    // later one, and the tile would stay hidden.
    m_ignorePositionUpdates = true;
    // The member is emptied before the call, so the source is told once per show.
    if (const std::function<void()> source = std::exchange(m_sourceObject, nullptr))
        source();
    Scheduler::shared().callAfter(
        CleanUpDelay, [this] { cleanUp(); }, this);
}

void ZRWDragEffectManager::cleanUp()
{
    // The window turns invisible now but is hidden, and the show ended, only after this delay.
    Scheduler::shared().callAfter(
        OrderOutDelay, [this] { orderOutWindow(); }, this);
    m_window->setWindowOpacity(0);
    m_slideBack = false;
    m_sourceRect = QRectF();
    m_offset = QSizeF();
    m_startPoint = QPointF();
    m_insideImageSize = QSizeF();
    m_imageView->clear();
}

void ZRWDragEffectManager::orderOutWindow()
{
    m_window->hide();
    // From here a new show is accepted, at least 0.07 s after the slide stopped.
    m_dragInProgress = false;
}
