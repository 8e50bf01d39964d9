/*
 * Serves the notification calls on the session bus inside the test and keeps what Notify receives,
 * so that tests can read the banners afterwards. The server must be started before the program
 * delivers anything, and a test calls settle before it reads the list. That method sends a banner
 * of its own through UserNotificationCenter and waits until Notify has recorded it, then takes it
 * out again.
 */
#include "FakeNotificationServer.h"

#include "TestEnvironment.h"
#include "UserNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <algorithm>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationServer::FakeNotificationServer(QStringList capabilities) : m_capabilities(std::move(capabilities)) {}

FakeNotificationServer::~FakeNotificationServer()
{
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kPath);
        bus.unregisterService(kService);
    }
}

bool FakeNotificationServer::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object goes on the bus before the name is claimed, so a caller that finds the name also
    // finds the object behind it.
    if (!bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots))
        return false;
    m_registered = bus.registerService(kService);
    return m_registered;
}

bool FakeNotificationServer::settle(int timeoutMs)
{
    // The counter gives each call its own title, first "Delivery marker 1", then "Delivery marker
    // 2", so a marker from an earlier call cannot end this wait.
    const QString marker = QStringLiteral("Delivery marker %1").arg(++m_markers);
    UserNotificationCenter::UserNotification notification;
    notification.title = marker;
    UserNotificationCenter::deliver(notification);
    const auto arrived = [&] {
        return std::any_of(m_received.cbegin(), m_received.cend(),
                           [&](const Received& r) { return r.summary == marker; });
    };
    const bool settled = TestEnvironment::waitUntil(arrived, timeoutMs);
    m_received.removeIf([&](const Received& r) { return r.summary == marker; });
    return settled;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return m_capabilities;
}

uint FakeNotificationServer::Notify(const QString& appName, uint, const QString&, const QString& summary,
                                    const QString& body, const QStringList&, const QVariantMap& hints, int)
{
    m_received.append({appName, summary, body, hints});
    // Ids start at 1 because the notification standard does not allow 0 as an id.
    return m_nextId++;
}

void FakeNotificationServer::CloseNotification(uint) {}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    // Qt sends the returned string and these three reference parameters together as the four
    // values of one reply.
    vendor = QStringLiteral("Quorvane tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}
