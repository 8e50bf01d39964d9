#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The HTTP proxy the system names for an address, read without the network module where the module
// would read nothing but the environment: the proxy library it uses reads "http_proxy" and
// "https_proxy" (or their upper-case forms, the http one also for https) and skips the hosts that
// "no_proxy" names. The desktop's settings and automatic configurations are read only by that
// library's plug-ins; where any is installed, the answer is left to the module.
namespace SystemProxy {

// "host:port" of the proxy for `url`, empty for none; nothing when only the network module can tell.
std::optional<QString> httpProxy(const QUrl& url);

} // namespace SystemProxy
