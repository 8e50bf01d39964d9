/*
 * Makes one launch the primary and has later launches pass it their arguments. A launch that takes
 * the runtime lock, and the data lock when a path for one is set, listens on a Unix socket; one
 * that finds a lock held connects to the holder's socket, sends its arguments and waits for a
 * one-byte answer. The owner file beside the data lock tells launches with another runtime folder
 * where that socket is. Waiting runs the event loop, so other slots may run before start or
 * handOver returns.
 */
#include "SingleInstance.h"

#include "Log.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr quint32 Magic = 0x51565349; // "QVSI"
// The magic number and the payload's length, four bytes each.
constexpr int HeaderBytes = 8;
constexpr char Ack = 'A';
// A client that never finishes its message is dropped after this long.
constexpr int ClientTimeoutMs = 10000;
constexpr int RetryMs = 50;

// The payload is written first because the header needs its size. The list holding just "a" takes
// 4 bytes for the count, 4 for the string's length and 2 for its one UTF-16 unit: the header says
// 10 and the message has 18 bytes. Reader and writer must keep the same stream version.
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

// The socket's address; false when the path is too long for one.
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The name must be shorter than the field, so that a zero byte from the memset still ends it.
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

int unixSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Reads what `fd` has now into `into`; false once the peer has closed or the socket failed.
bool readAvailable(int fd, QByteArray& into, qsizetype limit)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got > 0) {
            into.append(buffer, qsizetype(got));
            // Past the limit the peer is treated as gone, which bounds what one connection can
            // make this process hold.
            if (into.size() > limit)
                return false;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means that the peer closed its end; only an empty but open socket counts as still
        // open.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

enum class Parse { Incomplete, Complete, Malformed };

// Works on all bytes received so far and takes nothing out of them, so it can be called again as
// more arrive. Bytes after the announced length are ignored.
Parse parseMessage(const QByteArray& received, QStringList& arguments)
{
    if (received.size() < HeaderBytes)
        return Parse::Incomplete;
    QDataStream header(received.first(HeaderBytes));
    header.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 length = 0;
    header >> magic >> length;
    // The length is checked before its bytes are awaited, so a message announced as too long is
    // refused from its header alone.
    if (magic != Magic || length > SingleInstance::MaxMessageBytes)
        return Parse::Malformed;
    if (received.size() < HeaderBytes + qint64(length))
        return Parse::Incomplete;
    QDataStream in(received.sliced(HeaderBytes, length));
    in.setVersion(QDataStream::Qt_6_0);
    in >> arguments;
    // The list must use up the payload exactly; bytes left over inside it make the message
    // malformed.
    return in.status() == QDataStream::Ok && in.atEnd() ? Parse::Complete : Parse::Malformed;
}

// One later launch talking to the primary instance: its message is answered, then handed on by
// `deliver`, which must not call back into the client. It goes when the launch closes its end, on a
// malformed message, or after a while; always later, never from within its own callback.
class Client : public QObject {
public:
    Client(int fd, QObject* parent, std::function<void(const QStringList&)> deliver)
        : QObject(parent), m_fd(fd), m_notifier(qintptr(fd), QSocketNotifier::Read), m_deliver(std::move(deliver))
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readable(); });
        // This also ends a client that was answered but never closes its end.
        QTimer::singleShot(ClientTimeoutMs, this, [this] { close(); });
    }
    ~Client() override
    {
        // The notifier is destroyed only after this body, so it must stop watching the descriptor
        // before that is closed.
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

    void readable()
    {
        // The object lives on until the event loop deletes it, and must not deliver anything in
        // between.
        if (m_closing)
            return;
        // The limit lies one byte above the largest valid message, so such a message is never cut
        // short.
        const bool open = readAvailable(m_fd, m_received, HeaderBytes + qsizetype(SingleInstance::MaxMessageBytes) + 1);
        // After the one message the connection is watched only for its end; further bytes are
        // thrown away.
        if (m_done) {
            m_received.clear();
        } else {
            QStringList arguments;
            const Parse parsed = parseMessage(m_received, arguments);
            // An incomplete message is fatal only once the peer has gone. A complete one is still
            // delivered when the launch closed right after sending it.
            if (parsed == Parse::Malformed || (parsed == Parse::Incomplete && !open)) {
                if (parsed == Parse::Malformed)
                    Log::warning(QStringLiteral("Refused a malformed message from a later launch"));
                close();
                return;
            }
            if (parsed == Parse::Complete) {
                // Set before delivering, so that no later read can deliver the arguments twice.
                m_done = true;
                m_received.clear();
                (void)::send(m_fd, &Ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                m_deliver(arguments);
            }
        }
        if (!open)
            close();
    }

private:
    void close()
    {
        // Reached from the notifier's own signal, where deleting the object at once would destroy
        // the notifier while it is emitting.
        m_closing = true;
        m_notifier.setEnabled(false);
        deleteLater();
    }

    int m_fd;
    QSocketNotifier m_notifier;
    std::function<void(const QStringList&)> m_deliver;
    QByteArray m_received;
    bool m_done = false;
    bool m_closing = false;
};

// Waits without stopping the event loop, so timers and sockets go on; user input is held back
// until later.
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
    // The socket file goes while the lock is still held. After the unlock a new primary could
    // already have put its own socket at this path.
    stopListening();
    // The data lock object also exists when another process holds the lock; the role tells that
    // the owner file is ours to remove. It too goes before the unlock, so that a successor's file
    // isn't deleted.
    if (m_dataLock && m_role == Role::Primary) {
        QFile::remove(ownerFilePath());
        m_dataLock->unlock();
    }
    if (m_lock)
        m_lock->unlock();
}

void SingleInstance::stopListening()
{
    if (m_listener < 0)
        return;
    // The notifier goes before its descriptor is closed, as the number may be reused at once.
    delete m_listenerNotifier;
    m_listenerNotifier = nullptr;
    ::close(m_listener);
    m_listener = -1;
    QFile::remove(serverPath());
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

// Swaps the ending: "data.lock" gives "data.owner". A lock path with another ending just gets
// ".owner" added.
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

// Tries the locks and the running instance in turn until one gives an answer or the time is up.
// With mayBecomePrimary false both locks are given back when nobody holds them, and the role is
// None. A primary returns at once, but after any other role a new call tries again from the start.
SingleInstance::Role SingleInstance::begin(const QStringList& arguments, int timeoutMs, bool mayBecomePrimary)
{
    if (m_role == Role::Primary)
        return m_role;
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder)) {
        Log::error(QStringLiteral("No runtime folder for the single-instance lock: %1").arg(m_folder));
        return m_role = Role::Failed;
    }
    // Only this user may enter the folder that holds the lock and the socket.
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // A running instance holds the lock for as long as it lives, so age never makes it stale;
    // only a dead owner does.
    m_lock->setStaleLockTime(0);

    // One deadline for all rounds: each forward gets what is left of it, not the full time again.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (m_lock->tryLock(0)) {
            // The runtime lock is always taken first. It is free here, so a data lock that is held
            // belongs to a launch using another runtime folder.
            const DataLock data = takeDataLock();
            if (data == DataLock::Held) {
                // Another login, display or computer runs the program on the same data.
                m_lock->unlock();
                bool said = false;
                const QString socket = readOwner(&said);
                if (!socket.isEmpty() && forward(arguments, socket, int(std::max<qint64>(0, deadline.remainingTime()))))
                    return m_role = Role::Forwarded;
                // Nothing said means that the owner file is absent or doesn't match the lock's
                // holder. Once the file matches, a failed forward is final and isn't tried again.
                if (!said && !deadline.hasExpired()) {
                    // It took the lock a moment ago and is about to say where it runs.
                    pause(RetryMs);
                    continue;
                }
                // The data is in use by an instance that didn't take the arguments, so this launch
                // must not become primary.
                return m_role = mayBecomePrimary ? Role::Elsewhere : Role::None;
            }
            if (!mayBecomePrimary) {
                if (data == DataLock::Taken)
                    m_dataLock->unlock();
                m_lock->unlock();
                return m_role = Role::None;
            }
            // Without a socket this launch is still the primary, since it holds the locks. The
            // owner file is then left out, as it would name a socket that nobody answers.
            if (!listen())
                Log::error(QStringLiteral("Later launches can't reach this one: %1").arg(m_listenError));
            else if (data == DataLock::Taken)
                writeOwnerFile();
            return m_role = Role::Primary;
        }
        // Any other error, such as a folder that can't be written, won't pass by waiting; only a
        // lock held by another process is worth another round.
        if (m_lock->error() != QLockFile::LockFailedError) {
            Log::error(QStringLiteral("Could not take the single-instance lock %1").arg(lockFilePath()));
            return m_role = Role::Failed;
        }
        // The lock's holder listens in this same folder, so its socket path is our own serverPath.
        // A refused connection comes back at once and leads to another round, while a holder that
        // accepts but stays silent uses up the time left.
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

// Call only with the runtime lock held. On failure the reason is left in m_listenError for the
// caller to log, and no descriptor stays open.
bool SingleInstance::listen()
{
    sockaddr_un address{};
    if (!socketAddress(serverPath(), address)) {
        m_listenError = QStringLiteral("the socket's path %1 is too long").arg(serverPath());
        return false;
    }
    const int fd = unixSocket();
    if (fd < 0) {
        m_listenError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // We hold the lock, so a socket file left here belongs to a dead instance.
    ::unlink(address.sun_path);
    // The bind creates the socket file, so its mode can only be set afterwards. Listening comes
    // last: until then connections are refused, so none gets in under the wider mode.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        m_listenError = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_listener = fd;
    m_listenerNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_listenerNotifier, &QSocketNotifier::activated, this, &SingleInstance::acceptClients);
    return true;
}

void SingleInstance::acceptClients()
{
    for (;;) {
        // Takes every waiting connection until accept would block. The accepted socket needs its
        // own non-blocking flag, as Linux doesn't pass on the listener's, and the client reads
        // until nothing is left.
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Handed over once the socket's callback has returned: a receiver may run a modal loop, in which
        // the launch that sent them ends and its connection goes.
        auto* talk = new Client(client, this, [this](const QStringList& arguments) {
            QMetaObject::invokeMethod(
                this, [this, arguments] { Q_EMIT argumentsReceived(arguments); }, Qt::QueuedConnection);
        });
        // What came with the connection is read at once.
        talk->readable();
    }
}

// True only when the other side answered with the acknowledgement; a missing socket, a closed
// connection and a timeout all give false. A false result therefore doesn't prove that the
// arguments weren't received.
bool SingleInstance::forward(const QStringList& arguments, const QString& serverPath, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    sockaddr_un address{};
    if (!socketAddress(serverPath, address))
        return false;
    const int fd = unixSocket();
    if (fd < 0)
        return false;
    // A Unix socket connects at once or fails, even when non-blocking, so there is no connection
    // in progress to wait for.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return false;
    }
    // The event loop keeps running while the message goes and the answer comes, so that a primary
    // instance in this same thread can take it.
    const QByteArray message = encode(arguments);
    qsizetype sent = 0;
    bool answered = false;
    bool broken = false;
    QEventLoop loop;
    QSocketNotifier writable(qintptr(fd), QSocketNotifier::Write);
    QSocketNotifier readable(qintptr(fd), QSocketNotifier::Read);
    // Sends as much as the socket takes and returns when it is full; the write notifier calls it
    // again from the count kept in sent.
    const auto send = [&] {
        while (sent < message.size()) {
            const ssize_t n =
                ::send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                broken = true;
                loop.quit();
                return;
            }
        }
        // A socket with room is always writable, so the notifier would go on firing while only the
        // answer is awaited.
        writable.setEnabled(false);
    };
    connect(&writable, &QSocketNotifier::activated, &loop, send);
    connect(&readable, &QSocketNotifier::activated, &loop, [&] {
        char answer = 0;
        const ssize_t n = ::recv(fd, &answer, 1, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // A read of zero bytes means that the other side closed without answering, which ends the
        // wait as a failure.
        answered = n == 1 && answer == Ack;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    send();
    timer.start(int(std::max<qint64>(0, deadline.remainingTime())));
    // The first send runs before the loop, where quit has no effect; without this check a broken
    // connection would wait out the whole timeout.
    if (!broken)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Both notifiers live until the function returns, so they must stop watching before the
    // descriptor is closed.
    writable.setEnabled(false);
    readable.setEnabled(false);
    ::close(fd);
    return answered;
}

// Unused means going on without this lock, either because no path is set or because the lock file
// can't be made. Held is the one result that keeps a launch from becoming primary.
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
    // Without the object the destructor doesn't take this launch for the data's owner and leaves
    // the owner file alone.
    m_dataLock.reset();
    return DataLock::Unused;
}

// Called once both locks are held and the socket listens, so a launch that reads the file can
// connect at once. The process id and host are what readOwner compares with the lock; the socket's
// path is absolute because the reader may run in another folder.
void SingleInstance::writeOwnerFile()
{
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    const QJsonObject owner{{QStringLiteral("pid"), QCoreApplication::applicationPid()},
                            {QStringLiteral("host"), QSysInfo::machineHostName()},
                            {QStringLiteral("display"), display},
                            {QStringLiteral("socket"), QFileInfo(serverPath()).absoluteFilePath()}};
    if (QString error; !WholeFile::write(ownerFilePath(), QJsonDocument(owner).toJson(QJsonDocument::Compact), &error,
                                         QFile::ReadOwner | QFile::WriteOwner))
        Log::warning(QStringLiteral("Could not write %1: %2").arg(ownerFilePath(), error));
}

// Returns the socket of the data lock's holder, or an empty string when there is none to connect
// to. The flag tells these cases apart: it is set once the owner file is known to be the holder's,
// even if the socket can't be used. The host is noted in m_owner before that, from the lock
// itself.
QString SingleInstance::readOwner(bool* said)
{
    *said = false;
    m_owner = Owner();
    qint64 pid = 0;
    QString host;
    QString program;
    // Fails when the holder has released the lock since; the flag stays false, so the caller tries
    // to take it again.
    if (!m_dataLock->getLockInfo(&pid, &host, &program))
        return QString();
    m_owner.host = host;
    m_owner.otherHost = !host.isEmpty() && host != QSysInfo::machineHostName();
    QFile file(ownerFilePath());
    constexpr qint64 MaxOwnerBytes = 64 * 1024;
    // An owner file is far smaller than this bound; a larger one is treated like one that isn't
    // there.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxOwnerBytes)
        return QString();
    const QJsonObject owner = QJsonDocument::fromJson(file.read(MaxOwnerBytes)).object();
    // A file an earlier holder left describes another process.
    if (owner.value(QStringLiteral("pid")).toInteger() != pid || owner.value(QStringLiteral("host")).toString() != host)
        return QString();
    *said = true;
    m_owner.display = owner.value(QStringLiteral("display")).toString();
    // A Unix socket reaches only processes on its own computer, so the path from another host is
    // withheld although the holder is known.
    return m_owner.otherHost ? QString() : owner.value(QStringLiteral("socket")).toString();
}
