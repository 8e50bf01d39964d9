#include "SingleInstance.h"

#include "Log.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace {
constexpr quint32 Magic = 0x51565349; // "QVSI"
constexpr int HeaderBytes = 8;
constexpr char Ack = 'A';
// A client that never finishes its message is dropped after this long.
constexpr int ClientTimeoutMs = 10000;
constexpr int RetryMs = 50;

QByteArray encode(const QStringList& arguments)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << arguments;
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << Magic << quint32(payload.size());
    message.append(payload);
    return message;
}

// Runs the event loop until `socket` has `bytes` to read, is closed, or the deadline passes. The
// event loop keeps running so that a primary instance in this same thread can answer.
bool waitForBytes(QLocalSocket& socket, qint64 bytes, const QDeadlineTimer& deadline)
{
    if (socket.bytesAvailable() >= bytes)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (socket.bytesAvailable() >= bytes)
            loop.quit();
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    timer.start(int(std::max<qint64>(0, deadline.remainingTime())));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return socket.bytesAvailable() >= bytes;
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
} // namespace

SingleInstance::SingleInstance(const QString& key, const QString& folder, QObject* parent)
    : QObject(parent), m_key(key), m_folder(folder.isEmpty() ? runtimeDirectory() : folder)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::runtimeDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::lockFilePath() const
{
    return m_folder + QLatin1Char('/') + m_key + QStringLiteral(".lock");
}

QString SingleInstance::serverPath() const
{
    return m_folder + QLatin1Char('/') + m_key + QStringLiteral(".socket");
}

SingleInstance::Role SingleInstance::start(const QStringList& arguments, int timeoutMs)
{
    return begin(arguments, timeoutMs, true);
}

SingleInstance::Role SingleInstance::handOver(const QStringList& arguments, int timeoutMs)
{
    return begin(arguments, timeoutMs, false);
}

SingleInstance::Role SingleInstance::begin(const QStringList& arguments, int timeoutMs, bool mayBecomePrimary)
{
    if (m_role == Role::Primary)
        return m_role;
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder)) {
        Log::error(QStringLiteral("No runtime folder for the single-instance lock: %1").arg(m_folder));
        return m_role = Role::Failed;
    }
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // A running instance holds the lock for as long as it lives, so age never makes it stale;
    // only a dead owner does.
    m_lock->setStaleLockTime(0);

    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (m_lock->tryLock(0)) {
            if (!mayBecomePrimary) {
                m_lock->unlock();
                return m_role = Role::None;
            }
            if (!listen())
                Log::error(QStringLiteral("Later launches can't reach this one: %1").arg(m_server->errorString()));
            return m_role = Role::Primary;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            Log::error(QStringLiteral("Could not take the single-instance lock %1").arg(lockFilePath()));
            return m_role = Role::Failed;
        }
        if (forward(arguments, int(std::max<qint64>(0, deadline.remainingTime()))))
            return m_role = Role::Forwarded;
        if (deadline.hasExpired())
            break;
        // The running one may not listen yet, or may just have quit.
        pause(RetryMs);
    }
    Log::error(QStringLiteral("The running Quorvane did not answer; this launch ends."));
    return m_role = Role::Failed;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a dead instance.
    QLocalServer::removeServer(serverPath());
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
            QTimer::singleShot(ClientTimeoutMs, socket, [socket] { socket->abort(); });
            readMessage(socket);
        }
    });
    return m_server->listen(serverPath());
}

void SingleInstance::readMessage(QLocalSocket* socket)
{
    if (socket->property("qvDone").toBool() || socket->bytesAvailable() < HeaderBytes)
        return;
    QDataStream header(socket->peek(HeaderBytes));
    header.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 length = 0;
    header >> magic >> length;
    if (magic != Magic || length > MaxMessageBytes) {
        Log::warning(QStringLiteral("Refused a malformed message from a later launch"));
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < HeaderBytes + qint64(length))
        return;
    socket->skip(HeaderBytes);
    QDataStream in(socket->read(length));
    in.setVersion(QDataStream::Qt_6_0);
    QStringList arguments;
    in >> arguments;
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        Log::warning(QStringLiteral("Refused a malformed message from a later launch"));
        socket->abort();
        return;
    }
    socket->setProperty("qvDone", true);
    socket->write(&Ack, 1);
    socket->flush();
    Q_EMIT argumentsReceived(arguments);
}

bool SingleInstance::forward(const QStringList& arguments, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    if (socket.state() == QLocalSocket::ConnectingState)
        socket.waitForConnected(int(std::max<qint64>(0, deadline.remainingTime())));
    if (socket.state() != QLocalSocket::ConnectedState)
        return false;
    socket.write(encode(arguments));
    socket.flush();
    if (!waitForBytes(socket, 1, deadline))
        return false;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == Ack;
}
