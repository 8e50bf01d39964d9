#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QLabel;
class Task;
struct Notification;

// What the option panels share: field checks in order, the maker's help pages, images and the
// task of a task notification.
namespace PanelSupport {

// One field check: when `refuses` answers true for the key's value (blank by default), the
// validation alert shows `sentence`.
struct FieldCheck {
    QString key;
    QString sentence;
    std::function<bool(const QVariant& value)> refuses = {};
};
// Runs the checks in order; the first refusal shows its alert and answers false.
bool checkFields(const QVariantMap& values, const QList<FieldCheck>& checks);
bool isBlank(const QVariant& value);

// The setting "MakerWebSite" followed by `path`; empty when the setting is blank.
QUrl makerPage(const QString& path);
// Opens a maker's page in the default browser; a blank setting opens nothing.
void openMakerPage(const QString& path);

// The image the program ships under `name`, at `side` points.
void showImage(QLabel* label, const QString& name, int side);

// The "task" of a "QVTaskFinished" or "QVTaskShowedAlert" notification.
Task* taskOf(const Notification& notification);

} // namespace PanelSupport
