/*
 * Locks and unlocks the login keyring over the session bus, so that a test can make keychain
 * writes fail and then succeed again. Locking is a plain Secret Service call; unlocking goes
 * through GNOME Keyring's internal interface, which takes the master password directly and so
 * needs no prompt. Both return true when the service answers without an error.
 */
#include "KeyringLock.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace {
const QString Service = QStringLiteral("org.freedesktop.secrets");
const QString Collection = QStringLiteral("/org/freedesktop/secrets/collection/login");

// The members stand in the order in which the service expects them on the bus.
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The structure calls make the four values one D-Bus argument instead of four.
QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}
} // namespace

// Has to stand outside any namespace, and lets QVariant carry a Secret.
Q_DECLARE_METATYPE(Secret)

namespace KeyringLock {
bool lock()
{
    QDBusInterface service(Service, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    const QDBusMessage reply =
        service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(Collection)}));
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool unlock()
{
    // Must come before the first call that sends a Secret, or Qt can't marshal it.
    qDBusRegisterMetaType<Secret>();
    QDBusInterface service(Service, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    // A plain session sends secrets unencrypted, so its input is just an empty string, wrapped
    // because the parameter is a variant.
    const QDBusMessage opened = service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                                             QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
        return false;
    // The reply holds the output first and the session path second.
    const QDBusObjectPath session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
    QDBusInterface internal(Service, QStringLiteral("/org/freedesktop/secrets"),
                            QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                            QDBusConnection::sessionBus());
    const Secret master{session, QByteArray(), QByteArrayLiteral("quorvane-test"), QStringLiteral("text/plain")};
    const QDBusMessage reply =
        internal.call(QStringLiteral("UnlockWithMasterPassword"), QVariant::fromValue(QDBusObjectPath(Collection)),
                      QVariant::fromValue(master));
    return reply.type() == QDBusMessage::ReplyMessage;
}
} // namespace KeyringLock
