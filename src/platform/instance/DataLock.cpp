#include "DataLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 MaxOwnerBytes = 64 * 1024;
constexpr qint64 MaxLockBytes = 4096;
// How often a lock file that its holder removes or replaces meanwhile is opened again.
constexpr int OpenAttempts = 16;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Opens `path` for reading without following a link; invalid unless it is a regular file of at most
// `limit` bytes that belongs to this user.
FileDescriptor openOwnFile(const QString& path, qint64 limit)
{
    FileDescriptor fd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.valid() &&
        (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || st.st_size > limit))
        fd.reset();
    return fd;
}

QByteArray readAll(const FileDescriptor& fd, qint64 limit)
{
    QByteArray bytes;
    if (!fd.valid())
        return bytes;
    bytes.resize(limit);
    qsizetype size = 0;
    while (size < limit) {
        const ssize_t got = ::read(fd.get(), bytes.data() + size, size_t(limit - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += got;
    }
    bytes.resize(size);
    return bytes;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Whether `path` is still the file open as `fd`: a holder that lets go removes it.
bool isSameFile(const QString& path, int fd)
{
    struct stat atPath;
    struct stat open;
    return ::lstat(native(path).constData(), &atPath) == 0 && ::fstat(fd, &open) == 0 && atPath.st_dev == open.st_dev &&
           atPath.st_ino == open.st_ino;
}

// What stands at the lock's path when it is no lock file.
QString inTheWay(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("A folder stands in its place.");
    if (S_ISFIFO(mode))
        return QStringLiteral("A named pipe (FIFO) stands in its place.");
    if (S_ISSOCK(mode))
        return QStringLiteral("A socket stands in its place.");
    return QStringLiteral("Something that is not a file stands in its place.");
}

QString display()
{
    const QString x11 = qEnvironmentVariable("DISPLAY");
    return x11.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY") : x11;
}
} // namespace

DataLock::DataLock(const QString& path) : m_path(path) {}

DataLock::~DataLock()
{
    release();
}

QString DataLock::ownerFilePath() const
{
    const QString lock = QStringLiteral(".lock");
    return (m_path.endsWith(lock) ? m_path.chopped(lock.size()) : m_path) + QStringLiteral(".owner");
}

DataLock::Result DataLock::take(QString* error)
{
    const auto fail = [error](const QString& reason, Result result = Result::Failed) {
        if (error)
            *error = reason;
        return result;
    };
    if (m_fd.valid())
        return Result::Taken;
    const QByteArray path = native(m_path);
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        struct stat st;
        // Not opened at all: opening a named pipe or a device may be noticed by whoever put it there.
        if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return fail(inTheWay(st.st_mode), Result::InTheWay);
        FileDescriptor fd(
            ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR));
        bool writable = fd.valid();
        if (!fd.valid() && errno == EACCES) // another user's file left here; reading is enough to lock it
            fd.reset(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) {
            const int openError = errno;
            // A link left in place of the lock file is never followed; the lock file takes its place.
            if (openError == ELOOP && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode) &&
                ::unlink(path.constData()) == 0)
                continue;
            // Put there since the look above.
            if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
                return fail(inTheWay(st.st_mode), Result::InTheWay);
            errno = openError;
            return fail(systemError());
        }
        if (::fstat(fd.get(), &st) != 0)
            return fail(systemError());
        if (!S_ISREG(st.st_mode))
            return fail(inTheWay(st.st_mode), Result::InTheWay);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return Result::Held;
            return fail(systemError());
        }
        if (!isSameFile(m_path, fd.get()))
            continue;
        // Named as the earlier lock files were: process id, program, computer.
        if (writable && ::ftruncate(fd.get(), 0) == 0) {
            const QByteArray holder = QByteArray::number(QCoreApplication::applicationPid()) + "\nquorvane\n" +
                                      QSysInfo::machineHostName().toUtf8() + '\n';
            writeAll(fd.get(), holder);
        }
        m_fd = std::move(fd);
        return Result::Taken;
    }
    return fail(QStringLiteral("It was replaced again and again while it was opened."));
}

bool DataLock::writeOwner(const QString& socket, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!m_fd.valid())
        return fail(QStringLiteral("The lock is not held."));
    const QJsonObject owner{{QStringLiteral("pid"), QCoreApplication::applicationPid()},
                            {QStringLiteral("host"), QSysInfo::machineHostName()},
                            {QStringLiteral("display"), display()},
                            {QStringLiteral("socket"), socket}};
    // Never through a link: what it points to is not the program's.
    FileDescriptor fd(::open(native(ownerFilePath()).constData(),
                             O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!fd.valid())
        return fail(errno == ELOOP ? QStringLiteral("A link stands in its place.") : systemError());
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return fail(QStringLiteral("It is not a file of this user's."));
    if (::ftruncate(fd.get(), 0) != 0 || !writeAll(fd.get(), QJsonDocument(owner).toJson(QJsonDocument::Compact)) ||
        !fd.close())
        return fail(systemError());
    m_wroteOwner = true;
    return true;
}

DataLock::Owner DataLock::owner() const
{
    Owner owner;
    // The lock file as its holder wrote it: process id, program, computer.
    const QList<QByteArray> lines = readAll(openOwnFile(m_path, MaxLockBytes), MaxLockBytes).split('\n');
    if (lines.size() < 3)
        return owner;
    owner.pid = lines[0].toLongLong();
    owner.host = QString::fromUtf8(lines[2]);
    owner.otherHost = !owner.host.isEmpty() && owner.host != QSysInfo::machineHostName();
    const QJsonObject said =
        QJsonDocument::fromJson(readAll(openOwnFile(ownerFilePath(), MaxOwnerBytes), MaxOwnerBytes)).object();
    // A file that an earlier holder left describes another process.
    if (owner.pid <= 0 || said.value(QStringLiteral("pid")).toInteger() != owner.pid ||
        said.value(QStringLiteral("host")).toString() != owner.host)
        return owner;
    owner.said = true;
    owner.display = said.value(QStringLiteral("display")).toString();
    owner.socket = said.value(QStringLiteral("socket")).toString();
    return owner;
}

void DataLock::release()
{
    if (!m_fd.valid())
        return;
    struct stat st;
    const QByteArray owner = native(ownerFilePath());
    if (m_wroteOwner && ::lstat(owner.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(owner.constData());
    m_wroteOwner = false;
    // Removed while still held, so that whoever opened it meanwhile sees it gone and opens the new one.
    if (isSameFile(m_path, m_fd.get()))
        ::unlink(native(m_path).constData());
    m_fd.reset();
}
