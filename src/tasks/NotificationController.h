#pragma once

#include <QImage>
#include <QString>

// Delivers the program's user notifications (finished tasks, failed shortenings, copied results)
// while the user has them switched on ("NotificationsEnabled").
class NotificationController {
public:
    static NotificationController& sharedNotificationController();

    // The name is not shown; the description becomes the banner's body. Never with a sound.
    void sendNotificationWithName(const QString& name, const QString& title, const QString& description,
                                  const QImage& image);
};
