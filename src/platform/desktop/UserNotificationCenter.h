#pragma once

#include <QImage>
#include <QString>

// User notifications (banners) through org.freedesktop.Notifications on the session bus.
// Delivery is asynchronous and never waits on the server; when no server answers, nothing is shown.
namespace UserNotificationCenter {

struct UserNotification {
    QString title;
    QString subtitle;
    QImage contentImage;
    bool playsSound = false;
};

void deliver(const UserNotification& notification);

} // namespace UserNotificationCenter
