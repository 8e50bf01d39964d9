/*
 * Passes a list of strings from one process to another over a Unix stream socket, with a one-byte
 * answer as the receipt. forward() is the sending end: it connects, checks the peer's user, writes
 * one framed message and runs a local event loop until the answer, a failure or the timeout. The
 * receiving end accepts connections and gives each to a Client, which gathers bytes until a whole
 * message parses, answers it, and passes the list on through a queued call. Descriptors at both
 * ends are non-blocking, so an empty or full socket leads back to the event loop instead of
 * stalling it.
 */
#include "HandOverSocket.h"

#include "Log.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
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
// Two 32-bit fields, the magic number and the payload's length: 4 + 4 bytes.
constexpr int HeaderBytes = 8;
constexpr char Ack = 'A';
// A client that never finishes its message is dropped after this long.
constexpr int ClientTimeoutMs = 10000;

// The payload is serialised first because its length stands in the header. For the list ["a"] it
// takes 10 bytes (count 4, string length 4, one UTF-16 unit 2), so the message has 18.
QByteArray encode(const QStringList& arguments)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // Both ends fix the same stream version, so programs built with different Qt 6 releases
        // still understand each other.
        out.setVersion(QDataStream::Qt_6_0);
        out << arguments;
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << Magic << quint32(payload.size());
    // Appended raw: streaming the byte array would put a second length in front of it.
    message.append(payload);
    return message;
}

// The socket's address; false when the path is too long for one.
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The length counts encoded bytes, not characters, and >= leaves room for the terminating zero
    // that memset put there.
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
            // Going over the limit is reported like a closed peer, which makes the client end the
            // connection.
            if (into.size() > limit)
                return false;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes means the peer closed; "would block" means that everything so far has been
        // read and the connection is still open.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

enum class Parse { Incomplete, Complete, Malformed };

// Starts again from the first byte at each call, so the caller keeps adding to `received` until
// the result is no longer Incomplete.
Parse parseMessage(const QByteArray& received, QStringList& arguments)
{
    if (received.size() < HeaderBytes)
        return Parse::Incomplete;
    QDataStream header(received.first(HeaderBytes));
    header.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 length = 0;
    header >> magic >> length;
    // Judged from the first 8 bytes, so a message that announces too large a payload is refused
    // without waiting for it.
    if (magic != Magic || length > HandOverSocket::MaxMessageBytes)
        return Parse::Malformed;
    if (received.size() < HeaderBytes + qint64(length))
        return Parse::Incomplete;
    QDataStream in(received.sliced(HeaderBytes, length));
    in.setVersion(QDataStream::Qt_6_0);
    in >> arguments;
    // The list must fill the payload exactly: a short payload fails the status, a long one fails
    // atEnd().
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
        // Counted from the connection's start and not renewed by incoming data; it also ends a
        // client that was answered but never closes.
        QTimer::singleShot(ClientTimeoutMs, this, [this] { close(); });
    }
    ~Client() override
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

    void readable()
    {
        if (m_closing)
            return;
        const bool open = readAvailable(m_fd, m_received, HeaderBytes + qsizetype(HandOverSocket::MaxMessageBytes) + 1);
        // After the answer, reading serves only to notice that the peer has closed; further bytes
        // are dropped so that the buffer can't grow.
        if (m_done) {
            m_received.clear();
        } else {
            QStringList arguments;
            const Parse parsed = parseMessage(m_received, arguments);
            if (parsed == Parse::Malformed || (parsed == Parse::Incomplete && !open)) {
                if (parsed == Parse::Malformed)
                    Log::warning(QStringLiteral("Refused a malformed message from a later launch"));
                close();
                return;
            }
            if (parsed == Parse::Complete) {
                // Set before delivery, so one connection delivers at most one message. The answer
                // goes out first as well, so the sender doesn't wait for the arguments to be acted
                // on.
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
        m_closing = true;
        // A closed peer keeps the socket readable, so the notifier would go on firing until the
        // deferred deletion.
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
} // namespace

HandOverSocket::HandOverSocket(QObject* parent) : QObject(parent) {}

HandOverSocket::~HandOverSocket()
{
    close();
}

// Does nothing when not listening, so listen() and the destructor can call it freely. Connections
// already accepted are children of this object and run on until they end or it is destroyed.
void HandOverSocket::close()
{
    if (m_listener < 0)
        return;
    delete m_listenerNotifier;
    m_listenerNotifier = nullptr;
    ::close(m_listener);
    m_listener = -1;
    QFile::remove(m_path);
}

bool HandOverSocket::peerIsThisUser(int fd)
{
    // The kernel fills in these credentials, so the peer has no say in them. A failed query counts
    // as another user.
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
           peer.uid == ::getuid();
}

bool HandOverSocket::listen(const QString& path, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    close();
    sockaddr_un address{};
    if (!socketAddress(path, address))
        return fail(QStringLiteral("the socket's path %1 is too long").arg(path));
    const int fd = unixSocket();
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The caller holds the lock, so a socket file left here belongs to a program that is gone.
    ::unlink(address.sun_path);
    // The mode is narrowed between bind() and listen(): connections are refused until listen() has
    // run, so none gets in under a wider mode.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // Read before ::close(), which may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return fail(reason);
    }
    m_path = path;
    m_listener = fd;
    m_listenerNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_listenerNotifier, &QSocketNotifier::activated, this, &HandOverSocket::acceptClients);
    return true;
}

void HandOverSocket::acceptClients()
{
    // One activation can stand for several waiting connections, so they are accepted until
    // accept4() has no more to give.
    for (;;) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (!peerIsThisUser(client)) {
            Log::warning(QStringLiteral("Refused a connection from a process of another user"));
            ::close(client);
            continue;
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

HandOverSocket::Forwarded HandOverSocket::forward(const QStringList& arguments, const QString& path, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    sockaddr_un address{};
    if (!socketAddress(path, address))
        return Forwarded::Unanswered;
    const int fd = unixSocket();
    if (fd < 0)
        return Forwarded::Unanswered;
    // On a Unix stream socket this succeeds or fails at once. A missing file, no listener and a
    // full backlog all count as Unanswered, and begin() in SingleInstance tries again while time
    // is left.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return Forwarded::Unanswered;
    }
    // Before a byte goes: the arguments name the user's files.
    if (!peerIsThisUser(fd)) {
        ::close(fd);
        Log::warning(QStringLiteral("The socket %1 is another user's; nothing was sent to it").arg(path));
        return Forwarded::OtherUser;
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
    // Sends what the socket's buffer takes and resumes at `sent`: if 150,000 of 200,000 bytes fit,
    // the next activation goes on from offset 150,000.
    const auto send = [&] {
        while (sent < message.size()) {
            // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that
            // would end the process.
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
        // An idle socket is nearly always writable, so leaving this on would spin the loop while
        // waiting for the answer.
        writable.setEnabled(false);
    };
    connect(&writable, &QSocketNotifier::activated, &loop, send);
    connect(&readable, &QSocketNotifier::activated, &loop, [&] {
        char answer = 0;
        const ssize_t n = ::recv(fd, &answer, 1, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // A peer that closes without answering gives n == 0, which ends the wait as not answered.
        answered = n == 1 && answer == Ack;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    send();
    timer.start(int(std::max<qint64>(0, deadline.remainingTime())));
    // exec() forgets a quit() that came before it, so a failure in the first send() has to be
    // checked here.
    if (!broken)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    writable.setEnabled(false);
    readable.setEnabled(false);
    ::close(fd);
    return answered ? Forwarded::Taken : Forwarded::Unanswered;
}
