/*
 * Stores a window's role as a dynamic property on the widget, so there is no list to keep in step
 * when windows go. The lookups read that property back, and an unset one gives an empty string.
 */
#include "ProgramWindows.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace {
constexpr const char* RoleProperty = "programWindowRole";
}

namespace ProgramWindows {
void setRole(QWidget* window, const QString& role)
{
    if (window)
        window->setProperty(RoleProperty, role);
}

void mark(QWidget* window)
{
    // A role set earlier is kept, so mark may be called before or after setRole.
    if (window && role(window).isEmpty())
        setRole(window, Other);
}

bool isProgramWindow(const QWidget* window)
{
    return window && (!role(window).isEmpty() || qobject_cast<const QDialog*>(window));
}

QString role(const QWidget* window)
{
    return window ? window->property(RoleProperty).toString() : QString();
}

QList<QWidget*> windowsWithRole(const QString& wanted)
{
    QList<QWidget*> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (role(window) == wanted)
            found << window;
    }
    return found;
}
} // namespace ProgramWindows
