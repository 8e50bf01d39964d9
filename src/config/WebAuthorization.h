#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// What the sign-in panels decide about the addresses and answers of a provider, apart from any web
// view: which address is the program's callback, what a callback carries, the token request and
// what its answer stores. Addresses are compared as addresses, never as text, so a look-alike host
// or a page that quotes the callback is no callback.
namespace WebAuthorization {

// Same scheme, host, port and path as the callback (a trailing "/" aside); query and fragment are
// the callback's parameters and do not count.
bool isCallback(const QUrl& address, const QUrl& callback);
// Same scheme, host and port as the site, and a path inside the site's path.
bool isOnSite(const QUrl& address, const QUrl& site);
// The critical "Authorization Failed" alert with `text`.
void showFailure(const QString& text);

// --- Authorisation-code flow ---------------------------------------------------------------
namespace CodeFlow {
QUrl authorizationAddress(const QUrl& accounts, const QString& scope, const QUrl& callback, const QString& clientId);
QUrl tokenAddress(const QUrl& accounts);

struct Callback {
    enum Kind { Code, Error, Missing };
    Kind kind = Missing;
    // The code (percent-decoded) or the error.
    QString value;
    // What came after the callback's path, for the alert.
    QString received;
};
Callback readCallback(const QUrl& address);

// The token request's form body; every value is percent-encoded, "+" included.
QByteArray tokenRequestBody(const QString& code, const QString& clientId, const QString& clientSecret,
                            const QUrl& callback);

// The option values a token answer sets: "access_token", "refresh_token" when sent, and
// "expires_at" (now in whole seconds plus "expires_in"; 0 when that is no number). None when the
// body is no JSON object holding "access_token".
std::optional<QVariantMap> readTokenResponse(const QByteArray& body, qint64 nowSeconds);
} // namespace CodeFlow

// --- Implicit flow -------------------------------------------------------------------------
namespace ImplicitFlow {
QUrl authorizationAddress(const QUrl& api, const QString& clientId);
// The maker's site followed by "/callback"; the provider appends the result as a fragment.
QUrl callbackAddress(const QUrl& makerWebSite);

// Splits the fragment at "&" and each part at "=": the key is the text before the first "=", the
// value the text up to a second one. Later keys replace earlier ones; parts without "=" are left
// out. Values stay as received (not percent-decoded).
QMap<QString, QString> readFragment(const QString& fragment);
// The three values stored on success; none when one is missing.
std::optional<QVariantMap> tokensFromFragment(const QString& fragment);

enum class PageCheck { Fine, ReloadWithResponseType, Failed };
// A finished page that reports an unauthorised client or no success fails, unless the provider only
// lost the query on a redirect (then the page is loaded again once with the response type).
PageCheck checkPage(const QString& text);
QUrl withResponseType(const QUrl& address);
} // namespace ImplicitFlow

} // namespace WebAuthorization
