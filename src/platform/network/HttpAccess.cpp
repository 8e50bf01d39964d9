/*
 * Loads the network module on demand, passes requests to it, and decides which addresses may be
 * fetched. send() gives null when the module can't be had, so callers must test the result. The
 * address rule allows https to any host but http only to this machine, which isLoopbackHost()
 * judges from the text alone, without looking a name up.
 */
#include "HttpAccess.h"

#include "LoadableModules.h"

#include <arpa/inet.h>
#include <cstring>

namespace {
const QString ModuleFile = QStringLiteral("quorvane-network.so");
} // namespace

namespace HttpAccess {

NetworkModule* module()
{
    return qobject_cast<NetworkModule*>(LoadableModules::instance(ModuleFile));
}

bool isLoaded()
{
    return LoadableModules::isLoaded(ModuleFile);
}

std::unique_ptr<HttpReply> send(const HttpRequest& request)
{
    NetworkModule* network = module();
    return network ? network->send(request) : nullptr;
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6.s6_addr, loopback, 16) == 0)
        return true;
    // An IPv4 address written as IPv6.
    return std::memcmp(v6.s6_addr, mappedPrefix, 12) == 0 && v6.s6_addr[12] == 127;
}

bool isAllowedAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    return isLoopbackHost(url.host());
}

QString notAllowedText(const QUrl& refused)
{
    return QStringLiteral("%1 is not a secure web address (https, or http to this computer only).")
        .arg(refused.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
}

} // namespace HttpAccess
