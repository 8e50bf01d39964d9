#include "StatusItemView.h"

#include "BundleImages.h"
#include "ImageHelpers.h"
#include "NotificationCenter.h"
#include "PasteboardData.h"
#include "TaskStatusController.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QIconEngine>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace {
constexpr double Wv = StatusItemView::ViewWidth;
constexpr double Hv = StatusItemView::ViewHeight;

// The view is measured with y up from its bottom edge; the painter's y grows downwards.
QRectF toPainter(const QRectF& rect)
{
    return QRectF(rect.x(), Hv - rect.y() - rect.height(), rect.width(), rect.height());
}

void clearRect(QPainter& painter, const QRectF& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(toPainter(rect), Qt::transparent);
    painter.restore();
}

// Draws the part `from` of an image (points of the image, y up; the whole image when null) with
// its bottom left at `at`. What of `from` lies outside the image draws nothing and keeps its place.
void drawImage(QPainter& painter, const QImage& image, const QPointF& at, QRectF from = QRectF())
{
    if (image.isNull())
        return;
    const QSizeF size = image.deviceIndependentSize();
    const QRectF whole(QPointF(0, 0), size);
    if (from.isNull())
        from = whole;
    const QRectF part = from.intersected(whole);
    if (part.isEmpty())
        return;
    const QRectF target(at + (part.topLeft() - from.topLeft()), part.size());
    const double dpr = image.devicePixelRatio();
    const QRectF source(part.x() * dpr, (size.height() - part.y() - part.height()) * dpr, part.width() * dpr,
                        part.height() * dpr);
    painter.drawImage(toPainter(target), image, source);
}

// How opaque the rim around the icon is at most: enough to stand out, and never a solid pixel of
// its own, so the icon's shape is still the drawn one.
constexpr double EdgeOpacity = 0.8;

// The drawn icon with a rim of `edge` one point wide around every drawn pixel: a dark icon on a
// dark panel shows its light rim, a light icon on a light panel its dark one.
QImage withEdge(const QImage& drawn, const QColor& edge, double scale)
{
    const int radius = std::max(1, int(std::lround(scale)));
    const int w = drawn.width();
    const int h = drawn.height();
    QImage out(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(drawn.devicePixelRatio());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int alpha = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= h)
                    continue;
                const auto* source = reinterpret_cast<const QRgb*>(drawn.constScanLine(yy));
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int xx = x + dx;
                    // A round rim: the corners of the square around the pixel are left out.
                    if (xx >= 0 && xx < w && dx * dx + dy * dy <= radius * radius + radius)
                        alpha = std::max(alpha, qAlpha(source[xx]));
                }
            }
            const int a = int(std::lround(alpha * EdgeOpacity));
            line[x] = qPremultiply(qRgba(edge.red(), edge.green(), edge.blue(), a));
        }
    }
    QPainter painter(&out);
    painter.drawImage(QRectF(QPointF(0, 0), drawn.deviceIndependentSize()), drawn);
    return out;
}

double clampedPercent(double percent)
{
    // A script's progress is outside input; anything but a number from 0 to 100 must not run the
    // bar out of its window or keep the animation from ever arriving.
    if (!std::isfinite(percent))
        return 0;
    return std::clamp(percent, 0.0, 100.0);
}
} // namespace

StatusItemView::StatusItemView(QWidget* parent) : QWidget(parent)
{
    setFixedSize(ViewWidth, ViewHeight);
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, QStringLiteral("QVTasksOverallProgressUpdated"), nullptr,
                       [this](const Notification& n) { updateProgress(n); });
    center.addObserver(this, QStringLiteral("QVTasksDeterminateUpdated"), nullptr,
                       [this](const Notification&) { updateDeterminate(); });
    center.addObserver(this, QStringLiteral("QVTaskShowExitStatus"), nullptr,
                       [this](const Notification& n) { taskCompleted(n); });
    center.addObserver(this, QStringLiteral("QVAllTasksCompleted"), nullptr,
                       [this](const Notification&) { tasksCleanup(); });
    display();
}

StatusItemView::~StatusItemView()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    stopAnimation();
    if (m_imageCall)
        Scheduler::shared().cancel(m_imageCall);
}

void StatusItemView::setStatusItem(QSystemTrayIcon* statusItem)
{
    m_statusItem = statusItem;
    if (m_statusItem && m_imageSent)
        m_statusItem->setIcon(icon());
}

// --- Notification handlers ----------------------------------------------------------------------

void StatusItemView::updateProgress(const Notification& notification)
{
    // Until a finished task's exit image has run, progress belongs to no bar that is shown.
    if (m_ignoreProgressUpdates || m_animatingShowArrow || m_exitStatusPending)
        return;
    m_showProgressBarAnimation = true;
    m_showIndeterminateProgressBarAnimation = false;
    m_targetAnimationValue = clampedPercent(notification.userInfo.value(QStringLiteral("progress")).toDouble());
    if (m_currentAnimationValue >= 100)
        m_currentAnimationValue = 0;
    else
        m_currentAnimation = StatusItemAnimationProgress;
    m_animationStep = 4;
    startAnimation();
    display();
}

void StatusItemView::updateDeterminate()
{
    if (m_ignoreProgressUpdates || m_animatingShowArrow || m_exitStatusPending)
        return;
    const TaskStatusController& rows = TaskStatusController::sharedTaskStatusController();
    if (rows.hasTasks() && !rows.hasDeterminateTasks()) {
        m_showIndeterminateProgressBarAnimation = true;
        m_currentAnimationValue = 0;
        m_targetAnimationValue = 11;
        m_animationStep = 1;
        m_currentAnimation = StatusItemAnimationIndeterminate;
        m_showProgressBarAnimation = false;
        startAnimation();
    }
    display();
}

void StatusItemView::taskCompleted(const Notification& notification)
{
    if (m_ignoreProgressUpdates)
        return;
    m_nextAnimation = notification.userInfo.value(QStringLiteral("success")).toBool() ? StatusItemAnimationSuccess
                                                                                      : StatusItemAnimationFailure;
    if (m_showProgressBarAnimation && m_currentAnimationValue < 100) {
        // The bar fills first; the exit image follows once it is full (animationFinished).
        m_ignoreProgressUpdates = true;
        m_waitingForProgressMax = true;
        m_exitStatusPending = true;
        m_animatingShowArrow = false;
        m_targetAnimationValue = 100;
        m_animationStep = 4;
        m_currentAnimation = StatusItemAnimationProgress;
        startAnimation();
        return;
    }
    if (!isAnimating()) {
        m_currentAnimationValue = 100;
        showExitStatusAnimation();
    } else if (m_currentAnimation == StatusItemAnimationIndeterminate) {
        showExitStatusAnimation();
    }
}

void StatusItemView::tasksCleanup()
{
    m_ignoreProgressUpdates = false;
}

// --- Animation engine ---------------------------------------------------------------------------

void StatusItemView::startAnimation()
{
    stopAnimation();
    const double interval =
        m_currentAnimation == StatusItemAnimationIndeterminate ? IndeterminateTickInterval : TickInterval;
    m_animationTimer = Scheduler::shared().callEvery(
        interval, [this] { advanceAnimation(); }, this);
}

void StatusItemView::stopAnimation()
{
    if (!m_animationTimer)
        return;
    Scheduler::shared().cancel(m_animationTimer);
    m_animationTimer = 0;
}

bool StatusItemView::isAnimating() const
{
    return m_animationTimer && Scheduler::shared().isPending(m_animationTimer);
}

void StatusItemView::advanceAnimation()
{
    const double step = double(m_animationStep);
    if (std::abs(m_targetAnimationValue - m_currentAnimationValue) <= step) {
        m_currentAnimationValue = m_targetAnimationValue;
        stopAnimation();
        animationFinished(m_currentAnimation);
    } else {
        m_currentAnimationValue += m_currentAnimationValue > m_targetAnimationValue ? -step : step;
    }
    display();
}

void StatusItemView::showExitStatusAnimation()
{
    m_exitStatusPending = true;
    Scheduler::shared().callAfter(
        ExitStatusDelay,
        [this] {
            m_currentAnimation = m_nextAnimation;
            m_currentAnimationValue = 0;
            m_targetAnimationValue = 11;
            m_animationStep = 2;
            startAnimation();
        },
        this);
}

void StatusItemView::showArrow()
{
    if (!m_animatingShowArrow)
        return;
    m_currentAnimationValue = 11;
    m_targetAnimationValue = 22;
    m_animationStep = 2;
    startAnimation();
}

void StatusItemView::animationFinished(StatusItemAnimation kind)
{
    if (m_animatingShowArrow) {
        // The arrow is back: the icon rests, or shows stripes for the indeterminate tasks left.
        m_ignoreProgressUpdates = false;
        m_animatingShowArrow = false;
        m_showProgressBarAnimation = false;
        m_showIndeterminateProgressBarAnimation = false;
        m_waitingForProgressMax = false;
        m_exitStatusPending = false;
        m_currentAnimationValue = 0;
        stopAnimation();
        updateDeterminate();
        return;
    }
    switch (kind) {
    case StatusItemAnimationProgress:
        if (m_currentAnimationValue >= 100 && m_waitingForProgressMax) {
            showExitStatusAnimation();
            m_waitingForProgressMax = false;
        }
        break;
    case StatusItemAnimationSuccess:
    case StatusItemAnimationFailure:
        m_animatingShowArrow = true;
        Scheduler::shared().callAfter(
            ExitImageRest, [this] { showArrow(); }, this);
        break;
    case StatusItemAnimationIndeterminate:
        m_currentAnimationValue = 0;
        m_targetAnimationValue = 11;
        m_animationStep = 1;
        m_currentAnimation = StatusItemAnimationIndeterminate;
        startAnimation();
        break;
    case StatusItemAnimationNone:
        break;
    }
}

// --- Drawing ------------------------------------------------------------------------------------

bool StatusItemView::isDarkMode() const
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QImage StatusItemView::renderImage(double scale) const
{
    QImage image(QSize(qRound(Wv * scale), qRound(Hv * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        drawRect(painter, scale);
    }
    // The tray's panel may be dark or light whatever the theme: a rim of the other tone keeps the
    // icon in sight on both.
    return withEdge(image, isDarkMode() ? QColor(Qt::black) : QColor(Qt::white), scale);
}

void StatusItemView::drawRect(QPainter& painter, double scale) const
{
    const bool dark = isDarkMode();
    const QString suffix = dark ? QStringLiteral("-i") : QString();
    const auto named = [&](const QString& name) { return BundleImages::imageNamed(name + suffix, scale); };
    const QImage statusIcon = named(QStringLiteral("statusitem"));
    const QImage successImage = named(QStringLiteral("statusitem-success"));
    const QImage failImage = named(QStringLiteral("statusitem-fail"));
    const QImage arrowImage = named(QStringLiteral("statusitem-arrow"));
    const double value = m_currentAnimationValue;
    const double arrowX = std::floor(Wv / 2 - arrowImage.deviceIndependentSize().width() / 2);

    drawImage(painter, statusIcon, QPointF(3, 2));
    const double progressWidth = m_currentAnimation == StatusItemAnimationProgress ? clampedPercent(value) : 100;
    const double barHeight = scale <= 1 ? 11 : 10.5;
    clearRect(painter, QRectF(6, 5, 13, 9));

    if (m_showProgressBarAnimation && !m_animatingShowArrow) {
        const double grey = dark ? 0.86 : 0.14;
        painter.fillRect(toPainter(QRectF(6, 5, std::ceil(progressWidth / 100 * 13), barHeight)),
                         QColor::fromRgbF(float(grey), float(grey), float(grey), 1.0f));
    } else if (m_showIndeterminateProgressBarAnimation && !m_animatingShowArrow) {
        clearRect(painter, QRectF(6, 5, 13, barHeight));
        const QImage stripes = ImageHelpers::repeatImage(named(QStringLiteral("statusitem-indeterminate")), 100);
        drawImage(painter, stripes, QPointF(6, 5), QRectF(10 - value, 0, 13, 13));
    } else {
        drawImage(painter, arrowImage, QPointF(arrowX, value + 6));
    }

    if (m_currentAnimation == StatusItemAnimationSuccess || m_currentAnimation == StatusItemAnimationFailure) {
        const bool success = m_currentAnimation == StatusItemAnimationSuccess;
        clearRect(painter, QRectF(6, 5, 13, value <= 9 ? value : 9));
        const QImage& exitImage = success ? successImage : failImage;
        const double offset = scale <= 1 ? 4 : (success ? 2.5 : 2);
        double y = value - offset;
        // On a high-resolution screen the sliding image stops a little early, in the window's middle.
        if (m_targetAnimationValue == 11 && scale > 1 && value > 9)
            y = 9 - offset;
        drawImage(painter, exitImage, QPointF(std::floor(Wv / 2 - exitImage.deviceIndependentSize().width() / 2), y));
        drawImage(painter, arrowImage, QPointF(arrowX, value - 15));
        // The icon's base covers what rises from below the window.
        drawImage(painter, statusIcon, QPointF(3, 2), QRectF(0, 0, Wv, 4));
        clearRect(painter, QRectF(0, 0, Wv, 3));
    }

    const double top = scale <= 1 ? 4 : 4.5;
    clearRect(painter, QRectF(0, Hv - top, Wv, top));
}

void StatusItemView::display()
{
    if (m_imageCall)
        return;
    Scheduler& scheduler = Scheduler::shared();
    const double wait = m_lastImageTime + MinimumImageInterval - scheduler.now();
    if (m_imageSent && wait > 0) {
        m_imageCall = scheduler.callAfter(
            wait,
            [this] {
                m_imageCall = 0;
                sendImage();
            },
            this);
        return;
    }
    sendImage();
}

void StatusItemView::sendImage()
{
    m_image1x = renderImage(1);
    m_image2x = renderImage(2);
    m_lastImageTime = Scheduler::shared().now();
    m_imageSent = true;
    ++m_imageCount;
    if (m_statusItem)
        m_statusItem->setIcon(icon());
    update();
    Q_EMIT imageChanged();
}

namespace {
// The tray draws the icon again at every paint. A pixmap icon keeps each scaled copy in the shared
// pixmap cache, whose clean-up timer then wakes the idle program every 30 s until the copies age out
// (and every new status image adds copies); this engine draws the status images directly.
class StatusIconEngine : public QIconEngine {
public:
    StatusIconEngine(QImage image1x, QImage image2x) : m_image1x(std::move(image1x)), m_image2x(std::move(image2x)) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // The status image's own size in points, made smaller to fit but never larger.
        QSize actual = m_image1x.size();
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // Scaled to the device pixels first, with the image scaler, then drawn as it is.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize deviceSize = (QSizeF(rect.size()) * scale).toSize();
        if (deviceSize.isEmpty())
            return;
        QImage image = scaled(deviceSize);
        image.setDevicePixelRatio(scale);
        painter->drawImage(rect.topLeft(), image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels at `scale`.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        const QSize points = actualSize((QSizeF(size) / scale).toSize(), mode, state);
        const QSize deviceSize = (QSizeF(points) * scale).toSize();
        if (deviceSize.isEmpty())
            return QPixmap();
        QPixmap pixmap = QPixmap::fromImage(scaled(deviceSize));
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {m_image1x.size(), m_image2x.size()}; }
    QString key() const override { return QStringLiteral("StatusIconEngine"); }
    QIconEngine* clone() const override { return new StatusIconEngine(m_image1x, m_image2x); }

private:
    // The finer image once the width is past the plain one's, at exactly the given device size.
    QImage scaled(const QSize& deviceSize) const
    {
        const QImage& image = deviceSize.width() > m_image1x.width() ? m_image2x : m_image1x;
        return image.size() == deviceSize ? image
                                          : image.scaled(deviceSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    QImage m_image1x;
    QImage m_image2x;
};
} // namespace

QIcon StatusItemView::icon() const
{
    return QIcon(new StatusIconEngine(m_image1x, m_image2x));
}

// --- Events -------------------------------------------------------------------------------------

void StatusItemView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), devicePixelRatioF() > 1 ? m_image2x : m_image1x);
}

void StatusItemView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QWidget::mousePressEvent(event);
}

void StatusItemView::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepted so that the leaving is reported, but with no operation: the drop happens on the grid.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    Q_EMIT dragEntered(PasteboardData::fromDropEvent(event, PasteboardData::Reading::TypesOnly));
}

void StatusItemView::dragMoveEvent(QDragMoveEvent* event)
{
    event->ignore();
}

void StatusItemView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    Q_EMIT dragExited();
}

void StatusItemView::dropEvent(QDropEvent* event)
{
    event->ignore();
}

void StatusItemView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        display();
}
