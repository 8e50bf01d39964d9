#pragma once

#include <QObject>
#include <QWindow>

#include <memory>

// Follows the desktop's tray through the X server's events instead of looking at it from time to
// time: which window holds the tray manager selection of each screen, and where the tray icon's
// window stands (it or a window it sits in moved, was resized, reparented, mapped, unmapped or
// destroyed). Nothing runs while nothing changes. Main thread only.
class TrayWatch : public QObject {
    Q_OBJECT
public:
    ~TrayWatch() override;

    // The X server's watch; null off X11, or when the server can't report selection owners.
    static std::unique_ptr<TrayWatch> create(QObject* parent = nullptr);

    // Whether a tray manager holds its selection on any screen, as the last event told.
    bool trayManagerPresent() const;

    // Follows `window` (0: none) and every window it sits in up to the root. Called again after
    // iconWindowChanged(), since the windows it sits in may be others then.
    void watchIconWindow(WId window);
    WId iconWindow() const;
    // Whether the followed window sits in a tray's window, as the last watch found it.
    bool iconWindowEmbedded() const;

Q_SIGNALS:
    // A tray manager took a screen's selection (present) or the last one let go of it.
    void trayManagerChanged(bool present);
    // The icon's window or a window it sits in changed; also when one of this program's windows was
    // reparented (the tray takes a new icon window in that way).
    void iconWindowChanged();

private:
    class X11;
    explicit TrayWatch(std::unique_ptr<X11> x11, QObject* parent);
    std::unique_ptr<X11> m_x11;
};
