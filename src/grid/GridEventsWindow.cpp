#include "GridEventsWindow.h"

#include "GlobalPointer.h"
#include "GridController.h"
#include "ProgramWindows.h"
#include "Scheduler.h"
#include "WindowLevel.h"

#include <QApplication>
#include <QEvent>

GridEventsWindow::GridEventsWindow(const QRect& contentRect, QWidget* parent) : TransparentWindow(contentRect, parent)
{
    setWindowOpacity(0.2);
    WindowLevel::set(this, WindowLevel::GridEvents);
    setIgnoresMouseEvents(false);
    setFocusPolicy(Qt::StrongFocus);
    setContentView(new QWidget(this));
}

void GridEventsWindow::changeEvent(QEvent* event)
{
    TransparentWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || isActiveWindow())
        return;
    // A window that takes no focus (the image of a moved tile) is not where the person went, even
    // when the window system hands it the activation, maybe only after it has gone: the open grid
    // takes the activation back.
    if (const QWidget* active = QApplication::activeWindow();
        active && active->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        const GridController* controller = GridController::getGridController();
        if (isVisible() && controller && controller->isGridOpen())
            activateWindow();
        return;
    }
    checkMouseButton();
}

void GridEventsWindow::checkMouseButton()
{
    // A click or a drag still going on, in this program or another, decides nothing yet.
    if (GlobalPointer::pressedButtons() != Qt::NoButton) {
        Scheduler::shared().callAfter(
            MouseButtonRecheck, [this] { checkMouseButton(); }, this);
        return;
    }
    GridController* controller = GridController::getGridController();
    if (controller && controller->isGridOpen() && otherVisibleWindows().isEmpty())
        controller->closeGrid();
}

QList<QWidget*> GridEventsWindow::otherVisibleWindows()
{
    // Only windows a person works in count: Qt's own top-levels (the tray icon's window, menus)
    // are no reason to keep the grid open.
    QList<QWidget*> windows;
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (QWidget* window : topLevels) {
        if (window->isVisible() && ProgramWindows::isProgramWindow(window))
            windows.append(window);
    }
    return windows;
}
