#include "WindowLevel.h"

#include "ModalRunner.h"

#include <QWidget>
#include <QWindow>

namespace WindowLevel {
void set(QWidget* window, int level)
{
    // The window shown modally keeps its level while the program raises and lowers the others.
    if (!window || window == ModalRunner::shared().currentModalWindow())
        return;
    window->setProperty("windowLevel", level);
    const bool onTop = level >= Grid;
    const Qt::WindowFlags flags = window->windowFlags();
    if (bool(flags & Qt::WindowStaysOnTopHint) != onTop) {
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible)
            window->show();
    }
    if (onTop && window->isVisible())
        window->raise();
}

void lower(QWidget* window, int level)
{
    if (!window || window == ModalRunner::shared().currentModalWindow())
        return;
    if (level >= Grid) {
        set(window, level);
        return;
    }
    window->setProperty("windowLevel", level);
    const Qt::WindowFlags flags = window->windowFlags() & ~Qt::WindowStaysOnTopHint;
    if (flags == window->windowFlags())
        return;
    QWindow* handle = window->windowHandle();
    if (handle && window->isVisible()) {
        // Told to the window system directly: a widget's own flag change would hide and map it again.
        window->overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        window->setWindowFlags(flags);
    }
}

int get(const QWidget* window)
{
    if (!window)
        return Normal;
    const QVariant v = window->property("windowLevel");
    return v.isValid() ? v.toInt() : Normal;
}
} // namespace WindowLevel
