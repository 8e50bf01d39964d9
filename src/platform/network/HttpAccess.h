#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

// Web requests through the network module. The module (the network library with its proxy and
// sign-in libraries) is a separate library loaded on the first request or proxy lookup, so that a
// start that uses no network maps none of it. Main thread only.

struct HttpRequest {
    QUrl url;
    // "GET" or "POST".
    QByteArray method = "GET";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Neither read from nor written to the local cache.
    bool bypassCache = false;
    // Each redirect is followed only to an address this answers true for, checked before anything is
    // sent there; unset: only to addresses no less safe (https stays https).
    std::function<bool(const QUrl&)> redirectAllowed;
    // Bytes read ahead of the reader at most; 0: no limit.
    qint64 readBufferSize = 0;
    // The reader bounds the body itself, as unpacked: the network library's own guard against
    // compressed answers that unpack too far is off, so that the reader's limit is the one told.
    bool readerBoundsBody = false;
    // The request fails after this long without data; 0: the default.
    int transferTimeoutMs = 0;
};

// One request on its way. Deleting it aborts it; its callbacks are never called after that, and it
// may be deleted from within them.
class HttpReply {
public:
    struct Callbacks {
        std::function<void()> readyRead;
        // Once, at the end, whether it succeeded or not.
        std::function<void()> finished;
    };

    virtual ~HttpReply() = default;
    virtual void setCallbacks(Callbacks callbacks) = 0;
    // The HTTP status and its phrase; 0 and empty before the answer's head (or without one).
    virtual int status() const = 0;
    virtual QString reasonPhrase() const = 0;
    // The declared length of the body; -1 when none was declared.
    virtual qint64 contentLength() const = 0;
    // A header of the answer as sent; empty when it has none.
    virtual QByteArray rawHeader(const QByteArray& name) const = 0;
    // Whether the transfer failed (no connection, an error status, a cancel), and why.
    virtual bool failed() const = 0;
    virtual QString errorString() const = 0;
    // The address a redirect led to that `redirectAllowed` refused (the request then failed); empty
    // otherwise.
    virtual QUrl refusedRedirect() const = 0;
    virtual QByteArray readAll() = 0;
    // Ends the request at once; `finished` follows.
    virtual void abort() = 0;
};

// The module's one entry.
class NetworkModule {
public:
    virtual ~NetworkModule() = default;
    virtual std::unique_ptr<HttpReply> send(const HttpRequest& request) = 0;
    // "host:port" of the HTTP proxy the system names for `url`; empty for none.
    virtual QString systemHttpProxy(const QUrl& url) = 0;
};

#define QuorvaneNetworkModule_iid "org.quorvane.NetworkModule/1.0"
Q_DECLARE_INTERFACE(NetworkModule, QuorvaneNetworkModule_iid)

namespace HttpAccess {
// The module, loaded on the first call; null (logged) when it can't be loaded.
NetworkModule* module();
// Whether the module is loaded in this process.
bool isLoaded();
// Sends `request`; null when the module can't be loaded.
std::unique_ptr<HttpReply> send(const HttpRequest& request);
// Whether `host` (a name or a literal address) is this machine: "localhost", 127.0.0.0/8 or ::1.
bool isLoopbackHost(const QString& host);
// An address the program may fetch from: https, or http to this machine only.
bool isAllowedAddress(const QUrl& url);
// Says that `refused` is not such an address, for people: the address that broke the rule.
QString notAllowedText(const QUrl& refused);
} // namespace HttpAccess
