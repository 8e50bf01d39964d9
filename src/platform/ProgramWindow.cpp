/*
 * Marks a window with a dynamic property on the widget itself, so the mark goes when the window
 * does; a window without the property reads as false.
 */
#include "ProgramWindow.h"

#include <QDialog>
#include <QWidget>

namespace {
constexpr const char* MarkProperty = "quorvaneProgramWindow";
}

namespace ProgramWindow {

void mark(QWidget* window)
{
    if (window)
        window->setProperty(MarkProperty, true);
}

bool isProgramWindow(const QWidget* window)
{
    if (!window)
        return false;
    return window->property(MarkProperty).toBool() || qobject_cast<const QDialog*>(window);
}

} // namespace ProgramWindow
