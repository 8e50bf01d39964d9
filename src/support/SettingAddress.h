#pragma once

#include <QString>
#include <QUrl>

class QAction;
class QWidget;

// Addresses the program opens for a menu item or a link come from settings. One that is blank, of
// another kind, or a placeholder under a reserved name that no network answers (".example",
// ".invalid") counts as not set: its item is shown disabled, with a tooltip naming the setting.
namespace SettingAddress {

// The web page (http or https) the setting holds; empty when it holds none.
QUrl webPage(const QString& key);
// The e-mail address the setting holds; empty when it holds none.
QString emailAddress(const QString& key);
// Whether the host is one of the reserved names that stand for an address in examples.
bool isPlaceholderHost(const QString& host);

QString notSetToolTip(const QString& key);
// Enables the item when its address is set; otherwise disables it and says which setting to fill.
void enable(QAction* item, bool isSet, const QString& key);
void enable(QWidget* item, bool isSet, const QString& key);

} // namespace SettingAddress
