/*
 * Sends a banner in two asynchronous steps on the session bus. deliver() first asks the
 * notification server what it supports, and the reply decides whether notify() escapes the body
 * before it sends the Notify call. An image travels as a hint, through the stream operators for
 * ImageData.
 */
#include "UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The "image-data" hint: (iiibiiay) width, height, row stride, alpha, bits per sample, channels, bytes.
struct ImageData {
    QImage image;
};
} // namespace
Q_DECLARE_METATYPE(ImageData)

namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const ImageData& data)
{
    // The constants written below (alpha, 8 bits, 4 channels) hold only for this format. At four
    // bytes a pixel, a 128x64 image has a stride of 512 and 32768 bytes.
    const QImage img = data.image.convertToFormat(QImage::Format_RGBA8888);
    arg.beginStructure();
    arg << img.width() << img.height() << int(img.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char*>(img.constBits()), int(img.sizeInBytes()));
    arg.endStructure();
    return arg;
}

// Registering the type with QtDBus needs both operators; this one extracts nothing, because
// ImageData is only sent here.
const QDBusArgument& operator>>(const QDBusArgument& arg, ImageData&)
{
    return arg;
}

QString escapedForMarkup(const QString& text)
{
    return text.toHtmlEscaped();
}

void notify(const UserNotificationCenter::UserNotification& n, bool markup)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), !n.playsSound);
    if (!n.contentImage.isNull()) {
        // Larger images shrink to fit, so 512x256 becomes 128x64; smaller ones are not enlarged.
        const QImage scaled = n.contentImage.width() > 128 || n.contentImage.height() > 128
                                  ? n.contentImage.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : n.contentImage;
        // QtDBus can marshal ImageData only once it is registered, so this precedes the hint; the
        // static does it once.
        static const QMetaType registered = qDBusRegisterMetaType<ImageData>();
        (void)registered;
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageData{scaled}));
    }
    // A server that reads markup in the body must not turn script messages into markup.
    const QString body = markup ? escapedForMarkup(n.subtitle) : n.subtitle;
    // The 0 replaces no earlier banner, and -1 leaves the expiry time to the server.
    call << QCoreApplication::applicationName() << uint(0) << QString() << n.title << body << QStringList() << hints
         << int(-1);
    QDBusConnection::sessionBus().asyncCall(call);
}
} // namespace

namespace UserNotificationCenter {

void deliver(const UserNotification& notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    // The watcher has no parent, so its handler frees it, on the error path too. The handler keeps
    // its own copy of the notification, as the caller's may be gone by then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, notification] {
        watcher->deleteLater();
        QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError())
            return; // no server: no banner
        notify(notification, reply.value().contains(QStringLiteral("body-markup")));
    });
}

} // namespace UserNotificationCenter
