/*
 * Sets up a small fixed-size bar, adopts the given view into it and parks itself in a screen
 * corner. Painting fills the bar with the palette's window colour and outlines it, and every move
 * event is passed on as a signal, so a listener can follow the bar's position.
 */
#include "StatusItemWindow.h"

#include "StatusItemView.h"
#include "WindowLevel.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

StatusItemWindow::StatusItemWindow(StatusItemView* view) : TransparentWindow(QRect(0, 0, Width, Height)), m_view(view)
{
    setObjectName(QStringLiteral("StatusItemWindow"));
    setWindowTitle(QStringLiteral("Quorvane"));
    // Replaces the grid level that the base constructor has already set.
    WindowLevel::set(this, WindowLevel::ProgramWindow);
    setFixedSize(Width, Height);
    // The view keeps its own size, centred; the window around it is the bar it stands in.
    m_view->setParent(this);
    // With a height of 22 and a view height of 16 this gives (0, 3). The show() after it is needed
    // because setParent() hides a widget.
    m_view->move((Width - StatusItemView::ViewWidth) / 2, (Height - StatusItemView::ViewHeight) / 2);
    m_view->show();
    placeAtTopRight();
}

void StatusItemWindow::placeAtTopRight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // An area starting at x = 0 and 1920 wide puts the left edge at 1894.
    move(area.x() + area.width() - Width, area.y());
}

void StatusItemWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Window);
    painter.fillRect(rect(), background);
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so the
    // rectangle is shrunk to keep the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void StatusItemWindow::moveEvent(QMoveEvent* event)
{
    TransparentWindow::moveEvent(event);
    Q_EMIT moved();
}
