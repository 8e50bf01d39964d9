#include "NotificationController.h"

#include "UserDefaults.h"
#include "UserNotificationCenter.h"

NotificationController& NotificationController::sharedNotificationController()
{
    static NotificationController controller;
    return controller;
}

void NotificationController::sendNotificationWithName(const QString&, const QString& title, const QString& description,
                                                      const QImage& image)
{
    if (!UserDefaults::standard().boolForKey(QStringLiteral("NotificationsEnabled")))
        return;
    UserNotificationCenter::UserNotification notification;
    notification.title = title;
    notification.subtitle = description;
    notification.contentImage = image;
    notification.playsSound = false;
    UserNotificationCenter::deliver(notification);
}
