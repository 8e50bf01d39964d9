/*
 * Compares the screen under the pointer with the one from the previous reading, on one repeating
 * Scheduler call. Two switches gate that call: m_watching, worked out by the setup, and m_needed,
 * set by the callers. Whichever turns true last starts it, and either turning false stops it.
 */
#include "DetectMouseChangedScreen.h"

#include "GlobalPointer.h"
#include "NotificationCenter.h"
#include "ScreenHelpers.h"

#include <QGuiApplication>

namespace {
// The function-local static is built on first use, and the reference lets setMouseLocationSource
// replace it in place.
std::function<std::optional<QPoint>()>& locationSource()
{
    static std::function<std::optional<QPoint>()> source;
    return source;
}
} // namespace

DetectMouseChangedScreen::DetectMouseChangedScreen(QObject* parent) : QObject(parent) {}

DetectMouseChangedScreen::~DetectMouseChangedScreen()
{
    stopTimer();
}

void DetectMouseChangedScreen::setupDetectMouseChangedScreenTimer()
{
    // Comes first because m_watching may turn false below, and a call already running would then
    // go on.
    stopTimer();
    m_lastScreen = nullptr;
    // Off the X server the pointer can't be read; the watch stays off.
    m_watching = QGuiApplication::screens().size() >= 2 && (locationSource() || GlobalPointer::query());
    if (m_watching && m_needed)
        startTimer();
}

void DetectMouseChangedScreen::setNeeded(bool needed)
{
    if (needed == m_needed)
        return;
    m_needed = needed;
    if (!needed) {
        stopTimer();
        return;
    }
    if (!m_watching)
        return;
    // While nobody needed it the pointer was not followed; where it is now is the starting point.
    if (const std::optional<QPoint> location = mouseLocation())
        m_lastScreen = ScreenHelpers::screenContainingPoint(*location);
    startTimer();
}

void DetectMouseChangedScreen::startTimer()
{
    // An id of 0 means no call is running; the test keeps a second start from adding a second one.
    if (!m_detectMouseChangedScreenTimer) {
        m_detectMouseChangedScreenTimer = Scheduler::shared().callEvery(
            CheckInterval, [this] { checkForMouseScreenChange(); }, this);
    }
}

void DetectMouseChangedScreen::stopTimer()
{
    if (m_detectMouseChangedScreenTimer)
        Scheduler::shared().cancel(m_detectMouseChangedScreenTimer);
    m_detectMouseChangedScreenTimer = 0;
}

void DetectMouseChangedScreen::checkForMouseScreenChange()
{
    // A failed reading leaves m_lastScreen alone, so coming back to the same screen posts nothing.
    const std::optional<QPoint> location = mouseLocation();
    if (!location)
        return;
    QScreen* screen = ScreenHelpers::screenContainingPoint(*location);
    if (!screen)
        return;
    if (screen != m_lastScreen) {
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVMouseChangedScreen"), this,
                                                             {{QStringLiteral("screen"), QVariant::fromValue(screen)}});
    }
    m_lastScreen = screen;
}

std::optional<QPoint> DetectMouseChangedScreen::mouseLocation()
{
    // An injected source skips the on-screen test below, so the callers handle a point outside the
    // screens.
    if (const auto& source = locationSource())
        return source();
    const std::optional<GlobalPointer::State> pointer = GlobalPointer::query();
    if (!pointer || !ScreenHelpers::screenContainingPoint(pointer->position))
        return std::nullopt;
    return pointer->position;
}

void DetectMouseChangedScreen::setMouseLocationSource(std::function<std::optional<QPoint>()> source)
{
    locationSource() = std::move(source);
}
