#pragma once

#include "TransparentWindow.h"

class QScreen;
class StatusItemView;

// The status item where the desktop has no tray: a small window that stays on top at the top right
// of the primary screen and shows the status item's view, which takes its clicks and drags.
class StatusItemWindow : public TransparentWindow {
    Q_OBJECT
public:
    static constexpr int Width = 26;
    static constexpr int Height = 22;

    explicit StatusItemWindow(StatusItemView* view);

    StatusItemView* view() const { return m_view; }
    // Moves the window to the top right of the primary screen's free area.
    void placeAtTopRight();

Q_SIGNALS:
    void moved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    StatusItemView* m_view;
};
