#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <optional>

// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, served from the test's own event loop.
class HttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;                      // with the query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray contentType = "text/plain";
        QByteArray body;
        QMap<QByteArray, QByteArray> headers;
        // At least 0: only the headers and this many bytes of the body are sent, then nothing more
        // while the connection stays open (a server that stalls). Below 0: everything is sent.
        qsizetype stallAfter = -1;
        // Nothing at all is answered; the connection stays open.
        bool silent = false;
        // Above 0: the body is sent again and again, as the client takes it, until this many bytes went
        // out (a server that keeps sending), then the connection closes.
        qint64 repeatUpTo = 0;
        // The Content-Length header sent: the body's size when unset; an empty value sends none.
        std::optional<QByteArray> contentLength = std::nullopt;
        // The body goes in pieces of the chunked transfer coding.
        bool chunked = false;
        // Above 0: the body goes out one byte at a time, one every this many milliseconds (a server too
        // slow to be of use), then the connection closes.
        int trickleIntervalMs = 0;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit HttpServer(QObject* parent = nullptr);
    bool start();
    // Listens on `address` instead of 127.0.0.1.
    bool start(const QHostAddress& address);
    quint16 port() const;
    QString baseUrl() const; // http://127.0.0.1:PORT, or the address listened on
    // The connections accepted so far, whether or not they sent a request.
    int connectionCount() const { return m_connections; }

    void route(const QByteArray& path, Response response);
    void route(const QByteArray& path, Handler handler);
    const QList<Request>& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);
    void sendRepeatedly(QTcpSocket* socket, const Response& response);
    void trickle(QTcpSocket* socket, const Response& response);
    QTcpServer m_server;
    QHash<QByteArray, Handler> m_routes;
    QList<Request> m_requests;
    int m_connections = 0;
};
