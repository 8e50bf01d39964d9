#pragma once

#include <QtGui/qwindowdefs.h>

class QWidget;

// Windows that are part of the program's panels (the grid and its events window, the screen-edge
// strip, the status item's own window, the moving tile) rather than windows a person switches to:
// on X11 they carry the dock window type and the skip-taskbar and skip-pager states, which keep them
// out of task bars, pagers and window lists. Window managers drop the states of a window they unmap,
// and Qt writes its own window type whenever a window's flags change, so the marks are written again
// before every mapping and after every change of the stay-on-top flag.
namespace PanelWindow {
void mark(QWidget* window);
bool isPanel(const QWidget* window);
// Writes the marks on the window's native window, if it has one, and answers that window's id;
// elsewhere than X11 nothing (0).
WId writeMarks(QWidget* window);
// Whether the window's native window carries the marks now.
bool hasMarks(QWidget* window);
} // namespace PanelWindow
