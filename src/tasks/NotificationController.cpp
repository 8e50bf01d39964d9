/*
 * Turns a title, a description and an image into a silent user notification and passes it on for
 * delivery, unless the setting switches notifications off.
 */
#include "NotificationController.h"

#include "UserDefaults.h"
#include "UserNotificationCenter.h"
#include "VisibleNames.h"

NotificationController& NotificationController::sharedNotificationController()
{
    static NotificationController controller;
    return controller;
}

void NotificationController::sendNotificationWithName(const QString&, const QString& title, const QString& description,
                                                      const QImage& image)
{
    // Read at each call, so a change of the setting applies from the next notification on.
    if (!UserDefaults::standard().boolForKey(QStringLiteral("NotificationsEnabled")))
        return;
    UserNotificationCenter::UserNotification notification;
    // Titles name the action that ran.
    notification.title = VisibleNames::oneLine(title);
    notification.subtitle = description;
    notification.contentImage = image;
    notification.playsSound = false;
    UserNotificationCenter::deliver(notification);
}
