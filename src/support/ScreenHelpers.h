#pragma once

#include <QPoint>

class QScreen;

// Which screen the mouse is on.
namespace ScreenHelpers {

// The first screen of the system's list (the primary screen first) that holds the mouse
// pointer, or nullptr.
QScreen* screenMouseIsOn();
// The same for a point in global coordinates. A screen holds the points from its left and top
// edges up to, but not including, its right and bottom edges.
QScreen* screenContainingPoint(const QPoint& globalPoint);

} // namespace ScreenHelpers
