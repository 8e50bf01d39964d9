#pragma once

#include <QList>
#include <QString>

class QWidget;

// The program's own windows, each marked with the role it plays (property "programWindowRole"), so
// that the status item's click, window counting and tests can find them among the top-level widgets
// without knowing their classes.
namespace ProgramWindows {
inline const QString Preferences = QStringLiteral("Preferences");
inline const QString ActionConfig = QStringLiteral("ActionConfig");
inline const QString About = QStringLiteral("About");

void setRole(QWidget* window, const QString& role);
// Empty for a window that was never marked.
QString role(const QWidget* window);
// The marked top-level windows of a role, in the application's order.
QList<QWidget*> windowsWithRole(const QString& role);
} // namespace ProgramWindows
