#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The online action catalogue: where it lives, and which names may be asked of it.
namespace Catalogue {

// The catalogue's folder: https, ending "/" (http only to this machine).
inline const QString BaseAddressKey = QStringLiteral("ActionCatalogueURL");
// The catalogue's page for people, which the User Actions pane links to.
inline const QString WebPageKey = QStringLiteral("ActionCatalogueWebPage");
inline const QString SupportEmailAddressKey = QStringLiteral("SupportEmailAddress");
inline const QString UrlScheme = QStringLiteral("quorvane://");

// 1 to 100 letters, digits, blanks and "-_.,()+&'", not beginning with "." or a blank, without "..".
bool isValidActionName(const QString& name);
// The plain name of a percent-escaped (UTF-8) name, when it is a valid name.
std::optional<QString> actionNameFromEscaped(const QString& escaped);
// The name percent-escaped as UTF-8, everything but unreserved characters escaped.
QString escapedActionName(const QString& name);
// The name a "quorvane://" address asks for, still escaped: the scheme (any case) removed wherever it
// stands and trailing slashes dropped. Nothing when the address is not of the scheme or its name is
// not valid.
std::optional<QString> escapedNameFromURL(const QString& url);

// The catalogue's folder from the setting; invalid, with the reason, when it can't be used.
QUrl baseAddress(QString* error = nullptr);
// The folder, the escaped name, ".qvbundle", "?" and the time in whole seconds: the query only
// defeats caches.
QUrl actionAddress(const QString& name, QString* error = nullptr);
QUrl manifestAddress(QString* error = nullptr);
// The address as logged: without its query.
QString withoutQuery(const QUrl& url);
// "If you continue to have problems, please email us at " and the support address.
QString supportSentence();

} // namespace Catalogue
