#pragma once

class QWidget;

// What the X server and the window manager are told of a window beyond Qt's own flags. Each does
// nothing where the program does not run on X11.
namespace X11Windows {
// Drops the window's own input shape, so that it takes the mouse over whatever size it has. A window
// whose native window is not made yet is left as it is.
void clearInputShape(QWidget* window);
// Puts the window on every workspace: the property for a window about to be mapped, and a request to
// the window manager for one that is mapped.
void showOnAllWorkspaces(QWidget* window);
} // namespace X11Windows
