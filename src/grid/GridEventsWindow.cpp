#include "GridEventsWindow.h"

#include "GridController.h"
#include "Scheduler.h"
#include "WindowLevel.h"

#include <QApplication>
#include <QEvent>

namespace {
std::function<Qt::MouseButtons()>& mouseButtonsSource()
{
    static std::function<Qt::MouseButtons()> source;
    return source;
}

Qt::MouseButtons pressedMouseButtons()
{
    return mouseButtonsSource() ? mouseButtonsSource()() : QGuiApplication::mouseButtons();
}
} // namespace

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
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        checkMouseButton();
}

void GridEventsWindow::checkMouseButton()
{
    // A click or a drag still going on decides nothing yet.
    if (pressedMouseButtons() != Qt::NoButton) {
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
    static const QStringList excluded = {QStringLiteral("GridEventsWindow"), QStringLiteral("GridWindow"),
                                         QStringLiteral("ScreenTopDragWindow"), QStringLiteral("StatusItemWindow")};
    QList<QWidget*> windows;
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (QWidget* window : topLevels) {
        if (!window->isVisible() || window->windowType() == Qt::ToolTip)
            continue;
        if (excluded.contains(QLatin1String(window->metaObject()->className())))
            continue;
        windows.append(window);
    }
    return windows;
}

void GridEventsWindow::setPressedMouseButtonsSource(std::function<Qt::MouseButtons()> source)
{
    mouseButtonsSource() = std::move(source);
}
