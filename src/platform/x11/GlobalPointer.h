#pragma once

#include <QPoint>
#include <Qt>

#include <functional>
#include <optional>

// The pointer as the X server knows it: the buttons held down, in whatever program, and where the
// pointer is. Qt alone only sees the buttons pressed over this program's own windows, so a press
// or a drag that began in another program would go unnoticed.
class GlobalPointer {
public:
    struct State {
        Qt::MouseButtons buttons;
        // Global position in Qt's logical (device-independent) pixels.
        QPoint position;
    };

    // The server's answer; nothing when there is no X server to ask (another platform plugin) or
    // when it does not answer.
    static std::optional<State> query();
    // The buttons held down anywhere; without an X server, those Qt knows of.
    static Qt::MouseButtons pressedButtons();

    // Tests stand in for the person at the mouse; an empty function restores the X server.
    using Source = std::function<std::optional<State>()>;
    static void setSource(Source source);
};
