#pragma once

#include "TransparentWindow.h"

#include <QList>

// The nearly transparent window laid exactly over the grid window, one level above it: it holds
// the events view and takes the mouse and the keyboard. When it stops being the active window
// (a click into another program) it closes the grid, once no mouse button is held and no other
// window of the program is showing.
class GridEventsWindow : public TransparentWindow {
    Q_OBJECT
public:
    static constexpr double MouseButtonRecheck = 0.1;

    explicit GridEventsWindow(const QRect& contentRect = QRect(), QWidget* parent = nullptr);

    void checkMouseButton();
    // The program's visible windows that a person works in (ProgramWindow), the grid's own
    // windows, the screen-top strip and the status item never among them.
    static QList<QWidget*> otherVisibleWindows();

protected:
    void changeEvent(QEvent* event) override;
};
