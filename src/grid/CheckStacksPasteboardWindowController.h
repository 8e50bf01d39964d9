#pragma once

#include "PasteboardData.h"

#include <optional>

// Catching drags that start in a dock. The desktops the program runs on have no dock whose drags
// escape the drag watch, so nothing is ever caught: there is never a caught pasteboard and no
// catching window is shown. The strip still calls it where a dock would need it.
class CheckStacksPasteboardWindowController {
public:
    // The pasteboard of a caught dock drag: always none.
    std::optional<PasteboardData> stacksPasteboard() const { return std::nullopt; }
    // A drag moved: no dock window to look for.
    void showIfRequired() {}
    void hideCheckWindow() {}
    void cancelHideWindowTimer() {}
};
