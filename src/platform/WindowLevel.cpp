#include "WindowLevel.h"

#include "ModalRunner.h"

#include <QWidget>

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

int get(const QWidget* window)
{
    if (!window)
        return Normal;
    const QVariant v = window->property("windowLevel");
    return v.isValid() ? v.toInt() : Normal;
}
} // namespace WindowLevel
