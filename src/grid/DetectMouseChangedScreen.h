#pragma once

#include "Scheduler.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QScreen>

#include <functional>
#include <optional>

// With two or more screens, watches which screen the pointer is on and posts
// "QVMouseChangedScreen" (user information {"screen": the screen}) when that changes. It reads the
// pointer from the X server; on other platforms it stays off. Main thread only.
class DetectMouseChangedScreen : public QObject {
    Q_OBJECT
public:
    static constexpr double CheckInterval = 0.5;

    explicit DetectMouseChangedScreen(QObject* parent = nullptr);
    ~DetectMouseChangedScreen() override;

    // (Re)starts the watch after the screens changed; with fewer than two screens there is none.
    // Right after a start no screen is known, so the first check always posts.
    void setupDetectMouseChangedScreenTimer();
    void checkForMouseScreenChange();

    QScreen* lastScreen() const { return m_lastScreen; }
    bool isWatching() const { return m_detectMouseChangedScreenTimer != 0; }

    // Where the pointer is, in Qt's global coordinates; none off X11 or when the server can't say.
    static std::optional<QPoint> mouseLocation();
    // Tests stand in for the pointer; an empty function restores the X server.
    static void setMouseLocationSource(std::function<std::optional<QPoint>()> source);

private:
    QPointer<QScreen> m_lastScreen;
    Scheduler::CallId m_detectMouseChangedScreenTimer = 0;
};
