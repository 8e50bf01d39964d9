/*
 * Draws a ring of spokes and moves it on by one spoke at each timer call, so a full turn takes
 * twelve calls. startAnimation registers the repeating call, which advances the step and asks for
 * a repaint; stopAnimation and the destructor cancel it.
 */
#include "Spinner.h"

#include <QPainter>

Spinner::Spinner(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

Spinner::~Spinner()
{
    Scheduler::shared().cancel(m_timer);
}

void Spinner::startAnimation()
{
    show();
    // A second start must not register another call, since m_timer holds just one id to cancel.
    if (m_animating)
        return;
    m_animating = true;
    m_timer = Scheduler::shared().callEvery(
        1.0 / Spokes,
        [this] {
            m_step = (m_step + 1) % Spokes;
            update();
        },
        this);
}

void Spinner::stopAnimation()
{
    Scheduler::shared().cancel(m_timer);
    m_timer = 0;
    m_animating = false;
    hide();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(std::max(1.5, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < Spokes; ++i) {
        // The spoke at the current step is darkest; the others fade behind it.
        QColor colour = pen.color();
        colour.setAlphaF(0.15 + 0.85 * double((i - m_step + Spokes) % Spokes) / (Spokes - 1));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
        // The rotations add up: twelve of 30 degrees spread the spokes round the centre.
        painter.rotate(360.0 / Spokes);
    }
}
