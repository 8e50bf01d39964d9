#pragma once

class QWidget;

// The program's own windows that a person works in (settings, editors, consoles, progress
// windows). Qt makes top-level widgets of its own (the tray icon's window, menus, tool tips), so
// "a window of the program is showing" is asked of these marked windows and of dialogs only.
namespace ProgramWindow {

void mark(QWidget* window);
// Marked, or a dialog (alerts and choosers are dialogs).
bool isProgramWindow(const QWidget* window);

} // namespace ProgramWindow
