#pragma once

#include "Scheduler.h"

#include <QPointF>
#include <QSizeF>
#include <QWidget>

// The puff of smoke that a deleted tile leaves: a small window above the grid in which a few
// clouds swell and fade, played once; the window then closes and deletes itself.
class PoofEffect : public QWidget {
    Q_OBJECT
public:
    static constexpr double Duration = 0.4;

    // Centred at a global screen point (y down); the clouds fill about `size`.
    static PoofEffect* showAt(const QPointF& centre, const QSizeF& size);
    ~PoofEffect() override;

    // 0 when it starts, 1 at its end.
    double progress() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PoofEffect(const QPointF& centre, const QSizeF& size);
    void tick();

    double m_start = 0;
    Scheduler::CallId m_frames = 0;
};
