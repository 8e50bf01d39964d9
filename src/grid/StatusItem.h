#pragma once

#include "Scheduler.h"
#include "StatusItemFrameSource.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

class DetectMouseChangedScreen;
class QWidget;
class PasteboardData;
class StatusItemView;
class StatusItemWindow;
class TrayWatch;

// The program's status item: its icon in the desktop's tray (QSystemTrayIcon) or, where the desktop
// has no tray, in its own small window at the top right of the screen; and where that item stands,
// so that the grid can hang under it. It also watches which screen the pointer is on.
//
// A click (left or right) is reported by clicked(), which the application hands to its delegate. A
// drag over the item's own window opens the grid for the drag. Main thread only.
class StatusItem : public QObject, public StatusItemFrameSource {
    Q_OBJECT
public:
    static constexpr double FrameChangedDelay = 0.2;
    // Off X11, where the tray can't be followed through events: how often the item looks whether a
    // tray has come or gone, or its icon moved within it.
    static constexpr double TrayCheckInterval = 1.0;
    // The estimate of where the item stands when nothing better is known: this far left of the
    // screen's right edge, at the top, this large.
    static constexpr double EstimateRightInset = 500;
    static constexpr double EstimateWidth = 26;
    static constexpr double EstimateHeight = 22;

    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    // Makes the view and shows it in the tray, or in the item's own window where there is no tray.
    void awakeFromNib();
    // The item moved: an open grid follows 0.2 s later, without animation.
    void frameChanged();

    // The item's frame (y up, global) as seen from `screen` (null: the pointer's screen): where
    // the tray says the icon is, else around the pointer as it was when the icon was clicked; that
    // frame counts only when the point just under it is on the pointer's screen, or, for an item in
    // the lower half of that screen, the point just above it. Else the last good frame when it was
    // on the same screen, else the estimate near the top right of the screen.
    std::optional<QRectF> frameOnScreen(QScreen* screen) const override;

    // The tray icon; null while the item has its own window.
    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    StatusItemView* view() const { return m_view; }
    // The item's own window; null while the item is in the tray.
    StatusItemWindow* window() const { return m_window.get(); }
    DetectMouseChangedScreen* mouseScreenWatcher() const { return m_detectMouseChangedScreen.get(); }
    QRectF lastFrame() const { return m_lastFrame; }
    QScreen* lastScreen() const { return m_lastScreen; }
    // The pointer (y up, global) when the tray icon was last clicked.
    std::optional<QPointF> pointerAtActivation() const { return m_pointerAtActivation; }

    // Moves the item into the tray when the desktop has one now, or out of it into its own window.
    void checkForTray();
    // Whether the tray is followed through the X server's events (else it is looked at every second).
    bool followsTrayThroughEvents() const { return m_trayWatch != nullptr; }
    // The tray icon was clicked: the pointer marks where the icon is when the tray does not say.
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    // Whether the user can see the item: its icon sits in the tray and has been drawn there (on X11,
    // as the server tells; else the tray gives it a place), or its own window is shown.
    bool isShown() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void clicked();
    // The item became visible for the first time.
    void shown();

private:
    void useTray();
    void useOwnWindow();
    void trayManagerChanged(bool present);
    // Follows the icon's window as the tray now holds it, and the item's frame with it.
    void followIconWindow();
    void checkShownFrame();
    void dragEntered(const PasteboardData& pasteboard);
    void dragExited();
    // Where the item is shown now (y up, global), from the tray or the window; null when unknown.
    QRectF shownFrame() const;
    void noteIfShown();

    StatusItemView* m_view = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<StatusItemWindow> m_window;
    std::unique_ptr<DetectMouseChangedScreen> m_detectMouseChangedScreen;
    std::optional<QPointF> m_pointerAtActivation;
    QRectF m_lastShownFrame;
    Scheduler::CallId m_trayCheck = 0;
    std::unique_ptr<TrayWatch> m_trayWatch;
    bool m_wasShown = false;
    QPointer<QWidget> m_drawnWidget;
    bool m_iconDrawn = false;
    mutable QRectF m_lastFrame;
    mutable QPointer<QScreen> m_lastScreen;
};
