/*
 * Builds the download addresses of the catalogue and checks the action names that go into them.
 * Both kinds of address start from baseAddress(), which refuses an unusable setting with a reason,
 * and end in a time query. Escaped names are decoded and tested by isValidActionName() before they
 * are accepted. Nothing is cached here: each call reads the settings anew.
 */
#include "Catalogue.h"

#include "HttpAccess.h"
#include "UserDefaults.h"

#include <QDateTime>

namespace {
constexpr qsizetype MaximumNameLength = 100;

QUrl withCacheQuery(QUrl url)
{
    url.setQuery(QString::number(QDateTime::currentSecsSinceEpoch()));
    return url;
}
} // namespace

namespace Catalogue {

bool isValidActionName(const QString& name)
{
    if (name.isEmpty() || name.size() > MaximumNameLength)
        return false;
    // ".." is refused anywhere, so "a..b" fails too. Slashes fail the character test below, which
    // keeps a valid name to one path segment.
    if (name.front() == QLatin1Char('.') || name.front() == QLatin1Char(' ') || name.contains(QLatin1String("..")))
        return false;
    static const QString punctuation = QStringLiteral("-_.,()+&'");
    // Letters of any script pass. A character outside the basic plane comes as two surrogates,
    // which are no letters, so its name is refused.
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char(' ') || punctuation.contains(c)))
            return false;
    }
    return true;
}

std::optional<QString> actionNameFromEscaped(const QString& escaped)
{
    // "Caf%C3%A9" gives "Café". "%FF" decodes to U+FFFD, which is three bytes in UTF-8 instead of
    // one, so the comparison below fails.
    const QByteArray bytes = QByteArray::fromPercentEncoding(escaped.toUtf8());
    const QString name = QString::fromUtf8(bytes);
    // Bytes that are not UTF-8 don't come back the same.
    if (name.toUtf8() != bytes || !isValidActionName(name))
        return std::nullopt;
    return name;
}

QString escapedActionName(const QString& name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

std::optional<QString> escapedNameFromURL(const QString& url)
{
    if (!url.startsWith(UrlScheme, Qt::CaseInsensitive))
        return std::nullopt;
    QString name = url;
    name.remove(UrlScheme, Qt::CaseInsensitive);
    // Desktops add a trailing slash to an address without a path; it is no part of the name.
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    // The decoded name is what gets tested, but the caller receives the escaped text and has to
    // decode it itself.
    if (!actionNameFromEscaped(name))
        return std::nullopt;
    return name;
}

QUrl baseAddress(QString* error)
{
    const QString text = UserDefaults::standard().stringForKey(BaseAddressKey).trimmed();
    const QUrl url(text, QUrl::StrictMode);
    QString problem;
    if (text.isEmpty())
        problem = QStringLiteral("No address of the action catalogue is set.");
    else if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
             !url.path().endsWith(QLatin1Char('/')))
        problem = QStringLiteral("The address of the action catalogue (%1) is not the address of a folder.").arg(text);
    else if (!HttpAccess::isAllowedAddress(url))
        problem = QStringLiteral("The address of the action catalogue (%1) is not a secure address.").arg(text);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return QUrl();
    }
    return url;
}

QUrl actionAddress(const QString& name, QString* error)
{
    const QUrl base = baseAddress(error);
    if (!base.isValid())
        return QUrl();
    return withCacheQuery(QUrl(
        base.toString(QUrl::FullyEncoded) + escapedActionName(name) + QStringLiteral(".qvbundle"), QUrl::StrictMode));
}

QUrl manifestAddress(QString* error)
{
    const QUrl base = baseAddress(error);
    if (!base.isValid())
        return QUrl();
    // Resolving replaces whatever follows the last slash, so this relies on baseAddress()
    // insisting on a path that ends in "/".
    return withCacheQuery(base.resolved(QUrl(QStringLiteral("versions.txt"))));
}

QString withoutQuery(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::FullyEncoded);
}

QString supportSentence()
{
    return QStringLiteral("If you continue to have problems, please email us at ") +
           UserDefaults::standard().stringForKey(SupportEmailAddressKey);
}

} // namespace Catalogue
