#pragma once

#include "Scheduler.h"

#include <QWidget>

// The small indeterminate progress wheel of panels that wait for a task or a web page. Hidden
// while stopped; its turns run on the Scheduler, so a fake clock stops them in tests.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    ~Spinner() override;

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_animating; }

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int Spokes = 12;
    Scheduler::CallId m_timer = 0;
    int m_step = 0;
    bool m_animating = false;
};
