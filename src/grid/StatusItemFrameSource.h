#pragma once

#include <QRectF>

#include <optional>

class QScreen;

// What the grid needs of the status item: where it is, so that the grid hangs under it. The
// status item answers its frame on a screen (null: the screen the pointer is on) as a y-up global
// frame (ScreenCoordinates), or nothing when the desktop does not tell where the item is; the
// grid then places itself by the pointer (GridController::statusItemFrameOnScreen).
class StatusItemFrameSource {
public:
    virtual ~StatusItemFrameSource() = default;
    virtual std::optional<QRectF> frameOnScreen(QScreen* screen) const = 0;
};
