#include "DetectMouseChangedScreen.h"

#include "GlobalPointer.h"
#include "NotificationCenter.h"
#include "ScreenHelpers.h"

#include <QGuiApplication>

namespace {
std::function<std::optional<QPoint>()>& locationSource()
{
    static std::function<std::optional<QPoint>()> source;
    return source;
}
} // namespace

DetectMouseChangedScreen::DetectMouseChangedScreen(QObject* parent) : QObject(parent) {}

DetectMouseChangedScreen::~DetectMouseChangedScreen()
{
    if (m_detectMouseChangedScreenTimer)
        Scheduler::shared().cancel(m_detectMouseChangedScreenTimer);
}

void DetectMouseChangedScreen::setupDetectMouseChangedScreenTimer()
{
    Scheduler& scheduler = Scheduler::shared();
    if (m_detectMouseChangedScreenTimer)
        scheduler.cancel(m_detectMouseChangedScreenTimer);
    m_detectMouseChangedScreenTimer = 0;
    m_lastScreen = nullptr;
    if (QGuiApplication::screens().size() < 2)
        return;
    // Off the X server the pointer can't be read; the watch stays off.
    if (!locationSource() && !GlobalPointer::query())
        return;
    m_detectMouseChangedScreenTimer = scheduler.callEvery(
        CheckInterval, [this] { checkForMouseScreenChange(); }, this);
}

void DetectMouseChangedScreen::checkForMouseScreenChange()
{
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
