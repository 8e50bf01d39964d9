/*
 * Plays a short burst of growing, fading clouds in a frameless window that lets clicks through.
 * The constructor starts a repeating scheduler call; tick() repaints until progress() reaches 1,
 * then closes the window, which also deletes it. Each frame is computed from the elapsed time, so
 * late ticks skip frames and do not lengthen the effect.
 */
#include "PoofEffect.h"

#include "PanelWindow.h"
#include "WindowLevel.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {
constexpr double FrameInterval = 1.0 / 60;
// Room around the clouds for their growth.
constexpr double Margin = 1.5;

struct Cloud {
    double dx, dy, radius;
};
// Offsets and radii as fractions of the effect's side.
constexpr Cloud Clouds[] = {
    {0, 0, 0.26}, {-0.17, -0.1, 0.19}, {0.17, -0.11, 0.2}, {-0.14, 0.13, 0.18}, {0.15, 0.12, 0.19}, {0, -0.2, 0.16},
};
} // namespace

// The caller does not own the result: the widget deletes itself on closing, so a pointer kept
// longer would dangle.
PoofEffect* PoofEffect::showAt(const QPointF& centre, const QSizeF& size)
{
    auto* effect = new PoofEffect(centre, size);
    effect->show();
    return effect;
}

PoofEffect::PoofEffect(const QPointF& centre, const QSizeF& size)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    // A 64 by 48 tile gives 64 * 1.5 = 96, and paintEvent() divides by Margin to get 64 back. The
    // floor of 8 keeps an empty size visible.
    const double side = std::max({size.width(), size.height(), 8.0}) * Margin;
    setGeometry(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side).toAlignedRect());
    WindowLevel::set(this, WindowLevel::DraggedTile);
    PanelWindow::mark(this);
    m_start = Scheduler::shared().now();
    m_frames = Scheduler::shared().callEvery(
        FrameInterval, [this] { tick(); }, this);
}

PoofEffect::~PoofEffect()
{
    Scheduler::shared().cancel(m_frames);
}

double PoofEffect::progress() const
{
    return std::clamp((Scheduler::shared().now() - m_start) / Duration, 0.0, 1.0);
}

void PoofEffect::tick()
{
    if (progress() >= 1) {
        Scheduler::shared().cancel(m_frames);
        m_frames = 0;
        close();
        return;
    }
    update();
}

void PoofEffect::paintEvent(QPaintEvent*)
{
    const double t = progress();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double side = std::min(width(), height()) / Margin;
    const QPointF middle(width() / 2.0, height() / 2.0);
    // The clouds swell and drift apart while they thin out.
    const double grow = 0.7 + 0.6 * std::sqrt(t);
    const double spread = 1 + 0.8 * t;
    // At t = 0.25 grow is 1.0, spread 1.2 and opacity 0.9375: the swelling comes early, the fading
    // late.
    painter.setOpacity(1 - t * t);
    for (const Cloud& cloud : Clouds) {
        const QPointF at = middle + QPointF(cloud.dx, cloud.dy) * side * spread;
        const double radius = cloud.radius * side * grow;
        // The gradient's centre sits up and to the left of the cloud's, so the lower right edge
        // fades out first.
        QRadialGradient shade(at - QPointF(radius, radius) * 0.3, radius * 1.3);
        shade.setColorAt(0, QColor(250, 250, 250, 235));
        shade.setColorAt(0.7, QColor(214, 216, 220, 215));
        shade.setColorAt(1, QColor(170, 174, 180, 0));
        painter.setBrush(shade);
        painter.drawEllipse(at, radius, radius);
    }
}
