#include "SystemProxy.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace SystemProxy {
namespace {

// A variable that is set wins even when empty, as the proxy library reads them.
std::optional<QByteArray> variable(const char* lower, const char* upper)
{
    if (qEnvironmentVariableIsSet(lower))
        return qgetenv(lower);
    if (qEnvironmentVariableIsSet(upper))
        return qgetenv(upper);
    return std::nullopt;
}

// Whether the proxy library has plug-ins (the desktops' settings, automatic configuration) that could
// read more than the environment. Their folders are looked for once, as packages make them.
bool libraryHasPlugins()
{
    if (qEnvironmentVariableIsSet("PX_MODULE_PATH") || qEnvironmentVariableIsSet("PX_CONFIG_ORDER"))
        return true;
    static const QStringList folders = [] {
        QStringList roots = {QStringLiteral("/usr/lib/libproxy"), QStringLiteral("/usr/lib64/libproxy")};
        for (const QString& folder : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            roots << QStringLiteral("/usr/lib/%1/libproxy").arg(folder);
        QStringList found;
        for (const QString& root : roots) {
            for (const QString& version : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                found << root + QLatin1Char('/') + version + QStringLiteral("/modules");
        }
        return found;
    }();
    return std::any_of(folders.begin(), folders.end(),
                       [](const QString& folder) { return !QDir(folder).entryList(QDir::Files).isEmpty(); });
}

// Whether one "no_proxy" entry names the host and port, matched as the proxy library does: the
// host itself, a suffix written ".domain" or "*domain", each with an optional ":port".
bool ignores(const QString& entry, const QString& host, int port)
{
    QString pattern = entry;
    int patternPort = 0;
    if (const qsizetype colon = pattern.indexOf(QLatin1Char(':')); colon >= 0) {
        bool numeric = false;
        const int number = pattern.sliced(colon + 1).toInt(&numeric);
        if (numeric) {
            patternPort = number;
            pattern.truncate(colon);
        }
    }
    const bool portMatches = patternPort == 0 || patternPort == port;
    if (host == pattern)
        return portMatches;
    // The library takes the suffix's first place in the host, not its last.
    const auto endsWith = [&host](const QString& suffix) {
        return !suffix.isEmpty() && host.size() >= suffix.size() && host.indexOf(suffix) == host.size() - suffix.size();
    };
    if (pattern.startsWith(QLatin1Char('.')) && endsWith(pattern))
        return portMatches;
    if (pattern.startsWith(QLatin1Char('*')) && endsWith(pattern.sliced(1)))
        return portMatches;
    return false;
}

} // namespace

std::optional<QString> httpProxy(const QUrl& url)
{
    if (libraryHasPlugins())
        return std::nullopt;
    std::optional<QByteArray> value;
    if (url.scheme() == QLatin1String("https"))
        value = variable("https_proxy", "HTTPS_PROXY");
    if (!value)
        value = variable("http_proxy", "HTTP_PROXY");
    if (!value || value->isEmpty())
        return QString();

    if (const std::optional<QByteArray> skipped = variable("no_proxy", "NO_PROXY")) {
        // Entries with blanks or an inverted list are read in ways not worth copying: the module tells.
        if (skipped->startsWith('-') ||
            QString::fromLocal8Bit(*skipped).contains(QRegularExpression(QStringLiteral("\\s"))))
            return std::nullopt;
        const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
        for (const QString& entry : QString::fromLocal8Bit(*skipped).split(QLatin1Char(','))) {
            // The library passes over entries of one character.
            if (entry.size() > 1 && ignores(entry, url.host(), port))
                return QString();
        }
    }
    // The proxy library hands the value on as it stands; only an http proxy counts, and its port is 0
    // when none is written, as the network library reads it.
    const QUrl proxy(QString::fromLocal8Bit(*value));
    if (proxy.scheme() != QLatin1String("http"))
        return QString();
    if (proxy.host().isEmpty())
        return std::nullopt;
    return QStringLiteral("%1:%2").arg(proxy.host()).arg(proxy.port(0));
}

} // namespace SystemProxy
