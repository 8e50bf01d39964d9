#include "SingleInstance.h"

#include "Log.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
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
    if (m_dataLock && m_role == Role::Primary) {
        QFile::remove(ownerFilePath());
        m_dataLock->unlock();
    }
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

QString SingleInstance::ownerFilePath() const
{
    const QString lock = QStringLiteral(".lock");
    const QString base = m_dataLockPath.endsWith(lock) ? m_dataLockPath.chopped(lock.size()) : m_dataLockPath;
    return base + QStringLiteral(".owner");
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
            const DataLock data = takeDataLock();
            if (data == DataLock::Held) {
                // Another login, display or computer runs the program on the same data.
                m_lock->unlock();
                bool said = false;
                const QString socket = readOwner(&said);
                if (!socket.isEmpty() && forward(arguments, socket, int(std::max<qint64>(0, deadline.remainingTime()))))
                    return m_role = Role::Forwarded;
                if (!said && !deadline.hasExpired()) {
                    // It took the lock a moment ago and is about to say where it runs.
                    pause(RetryMs);
                    continue;
                }
                return m_role = mayBecomePrimary ? Role::Elsewhere : Role::None;
            }
            if (!mayBecomePrimary) {
                if (data == DataLock::Taken)
                    m_dataLock->unlock();
                m_lock->unlock();
                return m_role = Role::None;
            }
            if (!listen())
                Log::error(QStringLiteral("Later launches can't reach this one: %1").arg(m_server->errorString()));
            else if (data == DataLock::Taken)
                writeOwnerFile();
            return m_role = Role::Primary;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            Log::error(QStringLiteral("Could not take the single-instance lock %1").arg(lockFilePath()));
            return m_role = Role::Failed;
        }
        if (forward(arguments, serverPath(), int(std::max<qint64>(0, deadline.remainingTime()))))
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
    // Handed over once the socket's signal has returned: a receiver may run a modal loop, in which the
    // launch that sent them ends and its socket is deleted.
    QMetaObject::invokeMethod(
        this, [this, arguments] { Q_EMIT argumentsReceived(arguments); }, Qt::QueuedConnection);
}

bool SingleInstance::forward(const QStringList& arguments, const QString& serverPath, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(serverPath);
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

SingleInstance::DataLock SingleInstance::takeDataLock()
{
    if (m_dataLockPath.isEmpty())
        return DataLock::Unused;
    QDir().mkpath(QFileInfo(m_dataLockPath).absolutePath());
    m_dataLock = std::make_unique<QLockFile>(m_dataLockPath);
    // As for the runtime lock: only a dead owner makes it stale. One on another computer is never
    // taken for dead, as its process can't be looked at from here.
    m_dataLock->setStaleLockTime(0);
    if (m_dataLock->tryLock(0))
        return DataLock::Taken;
    if (m_dataLock->error() == QLockFile::LockFailedError)
        return DataLock::Held;
    Log::warning(QStringLiteral("Could not take the lock beside the data %1; a Quorvane of another login on the "
                                "same data would not be noticed")
                     .arg(m_dataLockPath));
    m_dataLock.reset();
    return DataLock::Unused;
}

void SingleInstance::writeOwnerFile()
{
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    const QJsonObject owner{{QStringLiteral("pid"), QCoreApplication::applicationPid()},
                            {QStringLiteral("host"), QSysInfo::machineHostName()},
                            {QStringLiteral("display"), display},
                            {QStringLiteral("socket"), m_server->fullServerName()}};
    QSaveFile file(ownerFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(owner).toJson(QJsonDocument::Compact)) < 0 ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || !file.commit())
        Log::warning(QStringLiteral("Could not write %1: %2").arg(ownerFilePath(), file.errorString()));
}

QString SingleInstance::readOwner(bool* said)
{
    *said = false;
    m_owner = Owner();
    qint64 pid = 0;
    QString host;
    QString program;
    if (!m_dataLock->getLockInfo(&pid, &host, &program))
        return QString();
    m_owner.host = host;
    m_owner.otherHost = !host.isEmpty() && host != QSysInfo::machineHostName();
    QFile file(ownerFilePath());
    constexpr qint64 MaxOwnerBytes = 64 * 1024;
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxOwnerBytes)
        return QString();
    const QJsonObject owner = QJsonDocument::fromJson(file.read(MaxOwnerBytes)).object();
    // A file an earlier holder left describes another process.
    if (owner.value(QStringLiteral("pid")).toInteger() != pid || owner.value(QStringLiteral("host")).toString() != host)
        return QString();
    *said = true;
    m_owner.display = owner.value(QStringLiteral("display")).toString();
    return m_owner.otherHost ? QString() : owner.value(QStringLiteral("socket")).toString();
}
