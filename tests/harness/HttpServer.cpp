/*
 * Answers HTTP requests from a table of handlers, driven by the signals of the event loop it lives
 * in. Each new connection feeds serve(), which gathers bytes until a request is whole, records it,
 * finds its handler by path and writes the answer. Plain answers go out at once; sendRepeatedly()
 * and trickle() take over the socket for long or slow ones and go on after serve() has returned.
 */
#include "HttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

HttpServer::HttpServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            // The socket goes with its connection, and with it the buffer property, the timer and
            // the lambdas tied to it.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool HttpServer::start()
{
    return start(QHostAddress(QHostAddress::LocalHost));
}

bool HttpServer::start(const QHostAddress& address)
{
    // Port 0 lets the system pick a free port, so port() and baseUrl() mean something only after
    // this succeeded.
    return m_server.listen(address, 0);
}

quint16 HttpServer::port() const
{
    return m_server.serverPort();
}

QString HttpServer::baseUrl() const
{
    const QHostAddress address = m_server.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("http://%1:%2").arg(host).arg(port());
}

void HttpServer::route(const QByteArray& path, Response response)
{
    // A fixed response is wrapped in a handler, so serve() knows one kind of route. A second route
    // for the same path replaces the first.
    m_routes.insert(path, [response](const Request&) { return response; });
}

void HttpServer::route(const QByteArray& path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void HttpServer::serve(QTcpSocket* socket)
{
    // A request may arrive in several reads. What came so far waits in a property of the socket
    // and is parsed again from its start once more bytes are there.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    Request request;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a name before the colon are skipped. A header sent twice keeps its last
        // value.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n": with headerEnd 50 and a length of 10, the request is
    // whole at 64 bytes.
    if (buffer.size() - headerEnd - 4 < length) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QByteArray());
    request.body = buffer.mid(headerEnd + 4, length);
    // Recorded before the lookup, so requests() also holds those that get a 404 or no answer.
    m_requests << request;

    QByteArray routeKey = request.path;
    // The query is cut for the lookup only: "/a?x=1" finds the route "/a", while the handler still
    // sees the whole path.
    const qsizetype q = routeKey.indexOf('?');
    if (q >= 0)
        routeKey.truncate(q);
    Response response;
    if (auto it = m_routes.find(routeKey); it != m_routes.end())
        response = it.value()(request);
    else
        response = {404, "text/plain", "not found", {}};

    if (response.silent)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    // The declared length is not checked against the body, so a route can announce more or less
    // than it sends.
    const QByteArray declared = response.contentLength.value_or(QByteArray::number(response.body.size()));
    if (!declared.isEmpty())
        out += "Content-Length: " + declared + "\r\n";
    if (response.chunked)
        out += "Transfer-Encoding: chunked\r\n";
    for (auto it = response.headers.begin(); it != response.headers.end(); ++it)
        out += it.key() + ": " + it.value() + "\r\n";
    out += "Connection: close\r\n\r\n";
    // The first case that applies wins: repeating goes before trickling, and trickling before
    // stalling.
    if (response.repeatUpTo > 0) {
        socket->write(out);
        sendRepeatedly(socket, response);
        return;
    }
    if (response.trickleIntervalMs > 0) {
        socket->write(out);
        trickle(socket, response);
        return;
    }
    // No disconnect here: the client is left waiting for the rest. A count beyond the body's size
    // sends the whole body.
    if (response.stallAfter >= 0) {
        out += response.body.left(response.stallAfter);
        socket->write(out);
        return;
    }
    out += response.body;
    socket->write(out);
    // The socket closes only after the bytes still waiting have been written.
    socket->disconnectFromHost();
}

void HttpServer::sendRepeatedly(QTcpSocket* socket, const Response& response)
{
    // Written as the client takes it, so that this process's memory stays small.
    auto sent = std::make_shared<qint64>(0);
    // The lambda outlives this call, so it holds its own copy of the response, and the count is
    // shared between its runs.
    const auto more = [socket, response, sent] {
        constexpr qint64 Backlog = 1024 * 1024;
        // Stops at about 1 MiB waiting; bytesWritten calls this again once the client has taken
        // some.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < Backlog &&
               *sent < response.repeatUpTo) {
            // The last piece is cut to fit: a body of 1000 bytes with repeatUpTo 2500 goes out as
            // 1000, 1000 and 500.
            const QByteArray piece = response.body.left(qsizetype(response.repeatUpTo - *sent));
            *sent += piece.size();
            // A chunk starts with its size in hex, so 26 bytes are announced as "1a". Only body
            // bytes count towards the limit, not this framing.
            socket->write(response.chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece);
        }
        if (*sent >= response.repeatUpTo && socket->bytesToWrite() == 0) {
            // Disconnected first, since writing the last chunk would signal bytesWritten and run
            // this ending again.
            QObject::disconnect(socket, &QTcpSocket::bytesWritten, nullptr, nullptr);
            if (response.chunked)
                socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

void HttpServer::trickle(QTcpSocket* socket, const Response& response)
{
    // The socket owns the timer, so a client that leaves early ends the trickle too.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body = response.body, sent] {
        // The end is noticed one tick after the last byte: a body of 3 bytes closes on the fourth
        // tick.
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid((*sent)++, 1));
    });
    timer->start(response.trickleIntervalMs);
}
