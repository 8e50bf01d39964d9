#pragma once

#include <QList>
#include <QString>

class QWidget;

// The program's own windows that a person works in, each marked with the role it plays (property
// "programWindowRole"), so that the status item's click, the grid's window counting and tests can find
// them among the top-level widgets without knowing their classes. Qt makes top-level widgets of its
// own (the tray icon's window, menus, tool tips): those are never marked.
namespace ProgramWindows {
inline const QString Preferences = QStringLiteral("Preferences");
inline const QString ActionConfig = QStringLiteral("ActionConfig");
inline const QString About = QStringLiteral("About");
// Any other window of the program (the debug console, the download window).
inline const QString Other = QStringLiteral("Other");

void setRole(QWidget* window, const QString& role);
// Marks a window without a role of its own as Other.
void mark(QWidget* window);
// Marked, or a dialog (alerts and choosers are dialogs).
bool isProgramWindow(const QWidget* window);
// Empty for a window that was never marked.
QString role(const QWidget* window);
// The marked top-level windows of a role, in the application's order.
QList<QWidget*> windowsWithRole(const QString& role);
} // namespace ProgramWindows
