#include "Leftovers.h"

#include "DirectoryLocations.h"
#include "UUIDGenerator.h"

#include "FileDescriptor.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first line of a mark file; the owner's mark follows on the second.
constexpr QByteArrayView MarkHeader = "Quorvane temporary folder\n";
constexpr qint64 MaxMarkBytes = 256;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The process's start time in clock ticks after boot, from its entry in /proc; empty when there is none.
QByteArray startTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = stat.read(4096);
    // The command name in parentheses may hold blanks and parentheses of its own.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return QByteArray();
    // After the name: the state is the third field, the start time the twenty-second.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.value(22 - 3);
}

bool isAllDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// True when `st` is this user's own item of the kind `type` (S_IFDIR, S_IFREG).
bool isOwn(const struct stat& st, mode_t type)
{
    return (st.st_mode & S_IFMT) == type && st.st_uid == ::getuid();
}

// The mark of the process that made the folder `name` in `parent`, read without following a link:
// empty unless the folder and its mark file are real and this user's own.
QString markOf(int parent, const QString& name)
{
    const FileDescriptor folder(
        ::openat(parent, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!folder.valid() || ::fstat(folder.get(), &st) != 0 || !isOwn(st, S_IFDIR))
        return QString();
    const FileDescriptor mark(::openat(folder.get(), QFile::encodeName(Leftovers::MarkFileName).constData(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!mark.valid() || ::fstat(mark.get(), &st) != 0 || !isOwn(st, S_IFREG) || st.st_size > MaxMarkBytes)
        return QString();
    char bytes[MaxMarkBytes];
    const ssize_t got = ::read(mark.get(), bytes, sizeof bytes);
    if (got <= 0)
        return QString();
    const QByteArrayView text(bytes, got);
    if (!text.startsWith(MarkHeader) || !text.endsWith('\n'))
        return QString();
    return QString::fromLatin1(text.sliced(MarkHeader.size()).chopped(1));
}

// Deeper folders than this are left: each level holds a descriptor open.
constexpr int MaxDepth = 128;

// Removes `name` in the folder `dir` with all it holds. Only the descriptor of each folder is followed
// down, opened without following a link: a link swapped in for a folder fails that open and stays.
bool removeEntry(int dir, const QByteArray& name, int depth)
{
    struct stat st;
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dir, name.constData(), 0) == 0 || errno == ENOENT;
    if (depth > MaxDepth) {
        errno = ELOOP;
        return false;
    }
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return false;
    }
    bool removed = true;
    int failure = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray child(entry->d_name);
        if (child == "." || child == "..")
            continue;
        if (!removeEntry(::dirfd(listing), child, depth + 1) && removed) {
            removed = false;
            failure = errno;
        }
    }
    ::closedir(listing);
    if (!removed) {
        errno = failure;
        return false;
    }
    return ::unlinkat(dir, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

void removeIn(const QString& folder, const QString& prefix, QStringList& removed)
{
    if (folder.isEmpty())
        return;
    const FileDescriptor parent(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid())
        return;
    const QDir dir(folder);
    // Compared by hand: a name filter is a regular expression, whose engine's code would stay in
    // the memory of every start.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString mark = markOf(parent.get(), name);
        if (mark.isEmpty() || !Leftovers::ownerIsGone(mark))
            continue;
        const QString path = dir.filePath(name);
        // Through the folder it was checked in, so the name checked is the name removed.
        if (removeEntry(parent.get(), QFile::encodeName(name), 0))
            removed << path;
        else
            Log::error(QStringLiteral("Error removing %1, left by a program that is gone").arg(path));
    }
}

} // namespace

namespace Leftovers {

QString ownerMark()
{
    static const QString mark = [] {
        const qint64 pid = QCoreApplication::applicationPid();
        return QStringLiteral("%1-%2").arg(pid).arg(QString::fromLatin1(startTime(pid)));
    }();
    return mark;
}

bool ownerIsGone(QStringView mark)
{
    const qsizetype dash = mark.indexOf(u'-');
    if (dash <= 0 || !isAllDigits(mark.first(dash)) || !isAllDigits(mark.sliced(dash + 1)))
        return false;
    const QByteArray started = startTime(mark.first(dash).toLongLong());
    return started.isEmpty() || started != mark.sliced(dash + 1).toLatin1();
}

QString makeFolder(const QString& parent, const QString& prefix, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return QString();
    };
    const QString path = parent + QLatin1Char('/') + prefix + ownerMark() + QLatin1Char('-') + UUIDGenerator::uuid();
    const QByteArray native = QFile::encodeName(path);
    // A new folder only: one that is there already was not made here.
    if (::mkdir(native.constData(), S_IRWXU) != 0)
        return fail(systemError());
    const FileDescriptor folder(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const FileDescriptor mark(folder.valid()
                                  ? ::openat(folder.get(), QFile::encodeName(Leftovers::MarkFileName).constData(),
                                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR)
                                  : -1);
    const QByteArray text = MarkHeader.toByteArray() + ownerMark().toLatin1() + '\n';
    if (!mark.valid() || ::write(mark.get(), text.constData(), size_t(text.size())) != text.size()) {
        const QString reason = systemError();
        removeTree(native);
        return fail(reason);
    }
    return path;
}

bool removeTree(const QByteArray& nativePath)
{
    if (nativePath.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    return removeEntry(AT_FDCWD, nativePath, 0);
}

bool removeTree(const QString& path)
{
    return removeTree(QFile::encodeName(path));
}

QStringList removeLeftovers()
{
    QStringList removed;
    removeIn(QDir::tempPath(), TemporaryFolderPrefix, removed);
    // Copies that were on their way into the actions folder.
    removeIn(DirectoryLocations::userActionsDirectory(), StagingFolderPrefix, removed);
    for (const QString& path : std::as_const(removed))
        Log::info(QStringLiteral("Removed %1, left by a program that is gone").arg(path));
    return removed;
}

} // namespace Leftovers
