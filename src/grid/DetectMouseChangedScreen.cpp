#include "DetectMouseChangedScreen.h"

#include "NotificationCenter.h"
#include "ScreenHelpers.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {
std::function<std::optional<QPoint>()>& locationSource()
{
    static std::function<std::optional<QPoint>()> source;
    return source;
}

xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// X gives device pixels. Qt keeps each screen's top left as it is and scales only what lies beyond
// it, so a point maps through the screen whose device-pixel rectangle holds it.
std::optional<QPoint> fromNativePixels(const QPoint& native)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QRect g = screen->geometry();
        const double dpr = screen->devicePixelRatio();
        const QRect nativeRect(g.topLeft(), QSize(qRound(g.width() * dpr), qRound(g.height() * dpr)));
        if (nativeRect.contains(native))
            return g.topLeft() + QPoint(qRound((native.x() - g.x()) / dpr), qRound((native.y() - g.y()) / dpr));
    }
    return std::nullopt;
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
    if (!locationSource() && !x11Connection())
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
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return std::nullopt;
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!root)
        return std::nullopt;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root->root), nullptr);
    if (!reply)
        return std::nullopt;
    const QPoint native(reply->root_x, reply->root_y);
    std::free(reply);
    return fromNativePixels(native);
}

void DetectMouseChangedScreen::setMouseLocationSource(std::function<std::optional<QPoint>()> source)
{
    locationSource() = std::move(source);
}
