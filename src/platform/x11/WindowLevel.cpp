#include "WindowLevel.h"

#include "ModalRunner.h"
#include "PanelWindow.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace WindowLevel {
namespace {
// Changes the stay-on-top flag. A window that has its native window keeps it: the flag is told to
// the window system directly, where the widget's own flag change would destroy the native window,
// make a new one and map it again.
void applyStaysOnTop(QWidget* window, bool onTop)
{
    const Qt::WindowFlags flags = window->windowFlags();
    if (bool(flags & Qt::WindowStaysOnTopHint) == onTop)
        return;
    const Qt::WindowFlags changed = onTop ? flags | Qt::WindowStaysOnTopHint : flags & ~Qt::WindowStaysOnTopHint;
    if (QWindow* handle = window->windowHandle()) {
        window->overrideWindowFlags(changed);
        handle->setFlags(changed);
        // The new flags brought Qt's own window type back.
        PanelWindow::writeMarks(window);
    } else {
        window->setWindowFlags(changed);
    }
}

// Every shown window above `level` goes back in front of the one just raised, lowest first, so
// that a modal alert stays above the windows the program raises while it runs.
void raiseHigherThan(const QWidget* raised, int level)
{
    QList<QWidget*> higher;
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != raised && other->isVisible() && get(other) > level)
            higher << other;
    }
    std::stable_sort(higher.begin(), higher.end(), [](const QWidget* a, const QWidget* b) { return get(a) < get(b); });
    for (QWidget* other : higher)
        other->raise();
}
} // namespace

void set(QWidget* window, int level)
{
    // The window shown modally keeps its level while the program raises and lowers the others.
    if (!window || window == ModalRunner::shared().currentModalWindow())
        return;
    window->setProperty("windowLevel", level);
    const bool onTop = level >= Grid;
    applyStaysOnTop(window, onTop);
    if (onTop && window->isVisible()) {
        window->raise();
        raiseHigherThan(window, level);
    }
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
    applyStaysOnTop(window, false);
}

int get(const QWidget* window)
{
    if (!window)
        return Normal;
    const QVariant v = window->property("windowLevel");
    return v.isValid() ? v.toInt() : Normal;
}
} // namespace WindowLevel
