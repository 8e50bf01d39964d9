/*
 * Builds and reads the addresses and answers of two OAuth 2 flows without keeping any state. In
 * the code flow, the callback's query yields a code, which goes into the token request body, and
 * the JSON answer becomes option values. In the implicit flow, the tokens come straight from the
 * callback's fragment, and checkPage sorts out pages that report a refusal. Both flows share the
 * address helpers at the top, which compare parsed URL parts and replace the base's query and
 * fragment.
 */
#include "WebAuthorization.h"

#include "Alert.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace WebAuthorization {

namespace {
// Drops every trailing slash, so "/callback/" gives "/callback" and a bare "/" gives an empty
// string. Callers can then append a path that begins with "/" without doubling the slash.
QString trimmedPath(const QUrl& url)
{
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    // Requiring a host keeps two addresses without one, such as file paths, from counting as the
    // same origin.
    return a.isValid() && b.isValid() && !a.host().isEmpty() && a.scheme() == b.scheme() && a.host() == b.host() &&
           effectivePort(a) == effectivePort(b);
}

QUrl withPathAndQuery(const QUrl& base, const QString& path, const QList<std::pair<QString, QString>>& items)
{
    QUrl url = base;
    url.setPath(trimmedPath(base) + path);
    QStringList parts;
    // Only the values are encoded, so the keys must already be fit for a query. A value "a&b"
    // becomes "a%26b" and cannot split into two parameters.
    for (const auto& [key, value] : items)
        parts << key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    // The text is already encoded; strict mode takes it as it is instead of correcting stray
    // percent signs as the tolerant mode would.
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}
} // namespace

bool isCallback(const QUrl& address, const QUrl& callback)
{
    return sameOrigin(address, callback) && trimmedPath(address) == trimmedPath(callback);
}

bool isOnSite(const QUrl& address, const QUrl& site)
{
    if (!sameOrigin(address, site))
        return false;
    const QString sitePath = trimmedPath(site);
    const QString path = trimmedPath(address);
    // The added "/" makes the match end at a whole path segment: for the site path "/app",
    // "/app/x" is inside but "/apple" is not. A site at the root has an empty path here, so every
    // path on that origin passes.
    return path == sitePath || path.startsWith(sitePath + QLatin1Char('/'));
}

void showFailure(const QString& text)
{
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = QStringLiteral("Authorization Failed");
    alert.text = text;
    alert.run();
}

namespace CodeFlow {

QUrl authorizationAddress(const QUrl& accounts, const QString& scope, const QUrl& callback, const QString& clientId)
{
    // The callback is passed fully encoded and then encoded again as a value, so its own "://" and
    // "?" stay inside redirect_uri. tokenRequestBody starts from the same text, since OAuth 2
    // expects both requests to carry an identical redirect_uri.
    return withPathAndQuery(accounts, QStringLiteral("/o/oauth2/auth"),
                            {{QStringLiteral("scope"), scope},
                             {QStringLiteral("redirect_uri"), callback.toString(QUrl::FullyEncoded)},
                             {QStringLiteral("response_type"), QStringLiteral("code")},
                             {QStringLiteral("client_id"), clientId},
                             {QStringLiteral("access_type"), QStringLiteral("offline")},
                             {QStringLiteral("approval_prompt"), QStringLiteral("force")}});
}

QUrl tokenAddress(const QUrl& accounts)
{
    QUrl url = accounts;
    url.setPath(trimmedPath(accounts) + QStringLiteral("/o/oauth2/token"));
    // A null string removes the query altogether, "?" included; an empty but non-null one would
    // leave the "?".
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

Callback readCallback(const QUrl& address)
{
    Callback callback;
    const QString query = address.query(QUrl::FullyEncoded);
    // Without a query the whole address is kept, so the alert still has something to show.
    callback.received = query.isEmpty() ? address.toString() : QLatin1Char('?') + query;
    const QUrlQuery items(query);
    // An error wins over a code when both are present. With neither, the kind stays Missing and
    // the value empty.
    if (items.hasQueryItem(QStringLiteral("error"))) {
        callback.kind = Callback::Error;
        callback.value = items.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    } else if (items.hasQueryItem(QStringLiteral("code"))) {
        callback.kind = Callback::Code;
        callback.value = items.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }
    return callback;
}

QByteArray tokenRequestBody(const QString& code, const QString& clientId, const QString& clientSecret,
                            const QUrl& callback)
{
    const QList<std::pair<const char*, QString>> fields = {
        {"code", code},
        {"client_id", clientId},
        {"client_secret", clientSecret},
        {"redirect_uri", callback.toString(QUrl::FullyEncoded)},
        {"grant_type", QStringLiteral("authorization_code")},
    };
    QByteArray body;
    for (const auto& [key, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += key;
        body += '=';
        // Percent-encoding matters for "+", which a form decoder would read as a space; it is sent
        // as "%2B".
        body += QUrl::toPercentEncoding(value);
    }
    return body;
}

std::optional<QVariantMap> readTokenResponse(const QByteArray& body, qint64 nowSeconds)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Only the key's presence is checked here, not the type or content of its value.
    if (!object.contains(QStringLiteral("access_token")))
        return std::nullopt;
    QVariantMap values;
    values.insert(QStringLiteral("access_token"), object.value(QStringLiteral("access_token")).toVariant());
    if (object.contains(QStringLiteral("refresh_token")))
        values.insert(QStringLiteral("refresh_token"), object.value(QStringLiteral("refresh_token")).toVariant());
    // The lifetime is accepted as a JSON number or as text. With nowSeconds 1000, both 3600 and "
    // 3600 " give 4600, and a fraction is cut off. A missing or unreadable lifetime counts as 0,
    // so the token expires at the current time.
    const QJsonValue expiresIn = object.value(QStringLiteral("expires_in"));
    qint64 seconds = 0;
    if (expiresIn.isDouble()) {
        seconds = static_cast<qint64>(expiresIn.toDouble());
    } else if (expiresIn.isString()) {
        bool ok = false;
        seconds = expiresIn.toString().trimmed().toLongLong(&ok);
        if (!ok)
            seconds = 0;
    }
    values.insert(QStringLiteral("expires_at"), nowSeconds + seconds);
    return values;
}

} // namespace CodeFlow

namespace ImplicitFlow {

QUrl authorizationAddress(const QUrl& api, const QString& clientId)
{
    return withPathAndQuery(
        api, QStringLiteral("/oauth2/authorize"),
        {{QStringLiteral("client_id"), clientId}, {QStringLiteral("response_type"), QStringLiteral("token")}});
}

QUrl callbackAddress(const QUrl& makerWebSite)
{
    QUrl url = makerWebSite;
    url.setPath(trimmedPath(makerWebSite) + QStringLiteral("/callback"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QMap<QString, QString> readFragment(const QString& fragment)
{
    QMap<QString, QString> values;
    // An empty fragment splits into one empty part, which has no "=" and is skipped, so the result
    // is an empty map.
    for (const QString& part : fragment.split(QLatin1Char('&'))) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString rest = part.mid(equals + 1);
        const qsizetype second = rest.indexOf(QLatin1Char('='));
        // For "a=b=c" the key is "a" and the value "b"; "a=" stores an empty value.
        values.insert(part.left(equals), second < 0 ? rest : rest.left(second));
    }
    return values;
}

std::optional<QVariantMap> tokensFromFragment(const QString& fragment)
{
    const QMap<QString, QString> values = readFragment(fragment);
    QVariantMap tokens;
    // All or nothing: a missing key discards the tokens gathered so far. A key with an empty value
    // still counts as present.
    for (const char* key : {"access_token", "refresh_token", "account_username"}) {
        const QString name = QString::fromLatin1(key);
        if (!values.contains(name))
            return std::nullopt;
        tokens.insert(name, values.value(name));
    }
    return tokens;
}

PageCheck checkPage(const QString& text)
{
    // Matches the literal text without spaces, so the page must hold the JSON in its compact form.
    const bool refused =
        text.contains(QLatin1String("\"error\":\"Unauthorized\"")) || text.contains(QLatin1String("\"success\":false"));
    if (!refused)
        return PageCheck::Fine;
    // Looked at only after a refusal, so a page that merely contains this sentence is still Fine.
    // Limiting the reload to one attempt is up to the caller, as no count is kept here.
    if (text.contains(QLatin1String("client_id and response_type are required")))
        return PageCheck::ReloadWithResponseType;
    return PageCheck::Failed;
}

QUrl withResponseType(const QUrl& address)
{
    QUrl url = address;
    // Works on the encoded query, so existing parameters keep their escapes: "client_id=x" becomes
    // "client_id=x&response_type=token".
    const QString query = address.query(QUrl::FullyEncoded);
    url.setQuery(query.isEmpty() ? QStringLiteral("response_type=token")
                                 : query + QStringLiteral("&response_type=token"),
                 QUrl::StrictMode);
    return url;
}

} // namespace ImplicitFlow

} // namespace WebAuthorization
