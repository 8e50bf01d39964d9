/*
 * Implements the request and reply interfaces on Qt's network access classes, as a plugin. send()
 * turns an HttpRequest into a QNetworkRequest and wraps the Qt reply, whose signals are passed on
 * as callbacks. When the request carries a redirect check, Qt waits at each redirect until the
 * wrapper either emits redirectAllowed or aborts. The wrapper owns the Qt reply, and its
 * destructor cuts the signals before aborting, so no callback follows.
 */
#include "HttpAccess.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

class QtHttpReply : public HttpReply {
public:
    QtHttpReply(QNetworkReply* reply, std::function<bool(const QUrl&)> redirectAllowed)
        : m_reply(reply), m_redirectAllowed(std::move(redirectAllowed))
    {
        // Checked before the next hop is asked for; a refused one ends the request.
        if (m_redirectAllowed) {
            QObject::connect(reply, &QNetworkReply::redirected, reply, [this](const QUrl& url) {
                if (m_redirectAllowed(url)) {
                    Q_EMIT m_reply->redirectAllowed();
                } else {
                    // Stored before abort(), which can run the finished callback at once. That
                    // callback may ask refusedRedirect() and may delete this wrapper, so nothing
                    // comes after the abort.
                    m_refused = url;
                    m_reply->abort();
                }
            });
        }
        // The callbacks are copied before each call: the reply may be deleted from within them.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] {
            if (const auto readyRead = m_callbacks.readyRead)
                readyRead();
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] {
            if (const auto finished = m_callbacks.finished)
                finished();
        });
    }

    ~QtHttpReply() override
    {
        // Disconnecting first keeps abort() from calling back into an object being destroyed.
        // deleteLater() is used because this can run inside one of the reply's own signals.
        if (m_reply) {
            m_reply->disconnect();
            if (!m_reply->isFinished())
                m_reply->abort();
            m_reply->deleteLater();
        }
    }

    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }
    // Without an answer the attribute is an invalid QVariant, which toInt() turns into 0.
    int status() const override { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    QString reasonPhrase() const override
    {
        return m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    }
    qint64 contentLength() const override
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // 0 is a real length, so a missing header gives -1 instead.
        return length.isValid() ? length.toLongLong() : -1;
    }
    QByteArray rawHeader(const QByteArray& name) const override { return m_reply->rawHeader(name); }
    bool failed() const override { return m_reply->error() != QNetworkReply::NoError; }
    QString errorString() const override { return m_reply->errorString(); }
    QUrl refusedRedirect() const override
    {
        if (!m_refused.isEmpty() || !m_redirectAllowed || !m_reply->error())
            return m_refused;
        // A scheme other than http and https is refused by the network library before it asks.
        const int code = status();
        const QByteArray location = m_reply->rawHeader("Location");
        if (code < 300 || code > 399 || location.isEmpty())
            return QUrl();
        // Location may be relative, so it is resolved against the current address. A target the
        // check accepts gives an empty result: the request then failed for another reason.
        const QUrl target = m_reply->url().resolved(QUrl::fromEncoded(location));
        return m_redirectAllowed(target) ? QUrl() : target;
    }
    QByteArray readAll() override { return m_reply->readAll(); }
    void abort() override { m_reply->abort(); }

private:
    QPointer<QNetworkReply> m_reply;
    std::function<bool(const QUrl&)> m_redirectAllowed;
    QUrl m_refused;
    Callbacks m_callbacks;
};

// Requests over one network access manager for the whole program.
class QtNetworkModule : public QObject, public NetworkModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QuorvaneNetworkModule_iid)
    Q_INTERFACES(NetworkModule)
public:
    std::unique_ptr<HttpReply> send(const HttpRequest& request) override
    {
        QNetworkRequest qRequest(request.url);
        for (const auto& [name, value] : request.headers)
            qRequest.setRawHeader(name, value);
        // The first attribute keeps the answer from being read out of the cache, the second from
        // being stored there.
        if (request.bypassCache) {
            qRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
            qRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        }
        if (request.readerBoundsBody)
            qRequest.setDecompressedSafetyCheckThreshold(-1);
        if (request.transferTimeoutMs > 0)
            qRequest.setTransferTimeout(request.transferTimeoutMs);
        // This policy is what makes Qt wait for redirectAllowed. Without a check in the request,
        // Qt's default policy stays in force.
        if (request.redirectAllowed)
            qRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                  QNetworkRequest::UserVerifiedRedirectPolicy);
        QNetworkReply* reply =
            request.method == "POST" ? m_manager.post(qRequest, request.body) : m_manager.get(qRequest);
        if (request.readBufferSize > 0)
            reply->setReadBufferSize(request.readBufferSize);
        return std::make_unique<QtHttpReply>(reply, request.redirectAllowed);
    }

    QString systemHttpProxy(const QUrl& url) override
    {
        // The first HTTP proxy in the system's list is taken; SOCKS and direct entries are passed
        // over. A host named proxy with port 3128 gives "proxy:3128".
        for (const QNetworkProxy& proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url))) {
            if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy)
                return QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
        }
        return QString();
    }

private:
    QNetworkAccessManager m_manager;
};

} // namespace

#include "QtNetworkModule.moc"
