/*
 * Reads an address from the user defaults, trims it and returns it only if it passes the checks,
 * otherwise an empty value. Both readers put the host part through the same placeholder test. The
 * enable overloads do not read the setting: the caller tells them whether an address was found.
 */
#include "SettingAddress.h"

#include "UserDefaults.h"

#include <QAction>
#include <QWidget>

namespace SettingAddress {

bool isPlaceholderHost(const QString& host)
{
    const QString name = host.toLower();
    for (const char* reserved : {"example", "invalid"}) {
        const QString top = QString::fromLatin1(reserved);
        // The added dot keeps the match to whole labels: "shop.example" matches, "myexample" and
        // "example.com" do not.
        if (name == top || name.endsWith(QLatin1Char('.') + top))
            return true;
    }
    return false;
}

QUrl webPage(const QString& key)
{
    const QUrl url(UserDefaults::standard().stringForKey(key).trimmed(), QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    if (!url.isValid() || !web || url.host().isEmpty() || isPlaceholderHost(url.host()))
        return QUrl();
    return url;
}

QString emailAddress(const QString& key)
{
    const QString address = UserDefaults::standard().stringForKey(key).trimmed();
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    // Text is needed on both sides of the last @, so "a@" and "@b" give nothing.
    if (at <= 0 || at == address.size() - 1)
        return QString();
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return QString();
    }
    return isPlaceholderHost(address.mid(at + 1)) ? QString() : address;
}

QString notSetToolTip(const QString& key)
{
    return QStringLiteral("No address is set: the setting \"%1\" holds none.").arg(key);
}

void enable(QAction* item, bool isSet, const QString& key)
{
    item->setEnabled(isSet);
    item->setToolTip(isSet ? QString() : notSetToolTip(key));
}

void enable(QWidget* item, bool isSet, const QString& key)
{
    item->setEnabled(isSet);
    item->setToolTip(isSet ? QString() : notSetToolTip(key));
}

} // namespace SettingAddress
