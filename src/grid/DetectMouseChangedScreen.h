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
// pointer from the X server; on other platforms it stays off. The X server has no event for the
// pointer crossing to another screen, so the pointer is read every CheckInterval, but only while
// something needs it (setNeeded): an idle program wakes for nothing. Main thread only.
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
    // The pointer is read only while needed. When the need begins, the pointer's screen then is the
    // one later changes are told from (nothing is posted for it).
    void setNeeded(bool needed);
    bool isNeeded() const { return m_needed; }

    QScreen* lastScreen() const { return m_lastScreen; }
    // Two or more screens and a pointer that can be read.
    bool isWatching() const { return m_watching; }
    // The pointer is being read now (watching and needed).
    bool isChecking() const { return m_detectMouseChangedScreenTimer != 0; }

    // Where the pointer is, in Qt's global coordinates; none off X11 or when the server can't say.
    static std::optional<QPoint> mouseLocation();
    // Tests stand in for the pointer; an empty function restores the X server.
    static void setMouseLocationSource(std::function<std::optional<QPoint>()> source);

private:
    void startTimer();
    void stopTimer();

    QPointer<QScreen> m_lastScreen;
    bool m_watching = false;
    bool m_needed = false;
    Scheduler::CallId m_detectMouseChangedScreenTimer = 0;
};
