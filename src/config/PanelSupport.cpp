/*
 * Gives the option panels their common helpers for checking fields, reaching help pages, showing
 * images and unpacking notifications. They keep no state between calls, and missing input mostly
 * ends in a quiet return.
 */
#include "PanelSupport.h"

#include "BundleImages.h"
#include "NotificationCenter.h"
#include "OptionPanelRegistry.h"
#include "Task.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <QLabel>
#include <QPixmap>

namespace PanelSupport {

bool isBlank(const QVariant& value)
{
    return OptionPanelDescription::isBlank(value);
}

bool checkFields(const QVariantMap& values, const QList<FieldCheck>& checks)
{
    for (const FieldCheck& check : checks) {
        const QVariant value = values.value(check.key);
        // A check with its own test replaces the blank test altogether, so such a test must refuse
        // blank values itself if they are unwanted.
        const bool refused = check.refuses ? check.refuses(value) : isBlank(value);
        if (refused) {
            OptionPanelDescription::showValidationAlert(check.sentence);
            return false;
        }
    }
    return true;
}

QUrl makerPage(const QString& path)
{
    QString site = UserDefaults::standard().stringForKey(QStringLiteral("MakerWebSite")).trimmed();
    if (site.isEmpty())
        return QUrl();
    // Each trailing slash goes, so the path must bring its own: "site//" with "/help" gives
    // "site/help".
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return QUrl(site + path);
}

void openMakerPage(const QString& path)
{
    const QUrl page = makerPage(path);
    if (page.isValid() && !page.isEmpty())
        Workspace::openURL(page);
}

void showImage(QLabel* label, const QString& name, int side)
{
    if (!label)
        return;
    const QImage image = BundleImages::imageNamed(name, label->devicePixelRatioF());
    if (image.isNull())
        return;
    QPixmap pixmap = QPixmap::fromImage(image);
    const qreal ratio = pixmap.devicePixelRatio();
    // Scaled in device pixels: side 48 at ratio 2 gives at most 96 pixels each way, and the ratio
    // set afterwards shows them as 48 points.
    pixmap = pixmap.scaled(QSize(side, side) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
}

Task* taskOf(const Notification& notification)
{
    // Null when the entry is absent or holds another type.
    return notification.userInfo.value(QStringLiteral("task")).value<Task*>();
}

} // namespace PanelSupport
