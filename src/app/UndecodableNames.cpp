/*
 * Carries paths whose bytes would be lost in a QString through code that handles text only, and
 * makes their files usable under a name that does survive. argumentText decides whether an
 * argument can stay text or must become a percent-encoded address, pathOfAddress turns such an
 * address back into bytes, and readableCopy copies the entry at those bytes into a folder in the
 * cache. The copying works with folder descriptors and raw byte names, so the original name is
 * never decoded on the way. All copies lie under copiesDirectory, which removeCopies deletes
 * whole, so a path from readableCopy must not be used after that call.
 */
#include "UndecodableNames.h"

#include "DirectoryLocations.h"
#include "Leftovers.h"
#include "FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UndecodableNames {
namespace {

const QByteArray Scheme = QByteArrayLiteral("file://");

// Latin-1 maps every byte to one character and back, so text tools can clean a byte path.
QByteArray cleanBytes(const QByteArray& path)
{
    // Only slashes and dots matter to cleanPath, so other bytes pass through untouched:
    // "/a/./b/../c" becomes "/a/c" whatever bytes the names hold.
    return QDir::cleanPath(QString::fromLatin1(path)).toLatin1();
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool copyFileContents(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            // A signal may interrupt the call before any byte arrives; that is a reason to try
            // again, not a failed read.
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take less than it was given: if 40000 of 65536 bytes go out, the next round
        // starts at offset 40000 with 25536 left.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer + written, size_t(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            written += put;
        }
    }
}

// Copies the entry `name` of the folder `fromDir` to `toName` in `toDir`, byte for byte in names too.
bool copyEntry(int fromDir, const QByteArray& name, int toDir, const QByteArray& toName, int depth)
{
    // Deeper than any bundle holds: a loop of bind mounts, or a hostile tree.
    if (depth > 64) {
        // No system call failed here, so errno is set by hand: readableCopy builds its message
        // from it. The top entry has depth 0, so 65 levels still pass.
        errno = ELOOP;
        return false;
    }
    // Looks at a link itself, not at its target; otherwise the link branch below would never be
    // taken.
    struct stat st;
    if (::fstatat(fromDir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(fromDir, name.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            return false;
        // readlinkat adds no terminating null and answers the length, so the buffer is cut to it.
        // The target's text is kept as it is, so a relative one now counts from the copy's folder.
        target.truncate(length);
        return ::symlinkat(target.constData(), toDir, toName.constData()) == 0;
    }
    if (S_ISREG(st.st_mode)) {
        const FileDescriptor from(::openat(fromDir, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!from.valid())
            return false;
        // O_EXCL refuses to write over an entry that is already there. The mask keeps only the
        // owner's bits: 0755 becomes 0700 and 0644 becomes 0600.
        const FileDescriptor to(
            ::openat(toDir, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0700));
        return to.valid() && copyFileContents(from.get(), to.get());
    }
    if (!S_ISDIR(st.st_mode))
        return true; // devices, sockets and pipes are no part of an action
    if (::mkdirat(toDir, toName.constData(), 0700) != 0)
        return false;
    const FileDescriptor to(::openat(toDir, toName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int fromFd = ::openat(fromDir, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (!to.valid() || fromFd < 0) {
        if (fromFd >= 0)
            ::close(fromFd);
        return false;
    }
    // On success the listing owns fromFd and closedir closes it, which is why it is a plain number
    // and not a FileDescriptor.
    DIR* listing = ::fdopendir(fromFd);
    if (!listing) {
        ::close(fromFd);
        return false;
    }
    bool copied = true;
    while (copied) {
        // readdir answers null both at the end and on an error, and only errno tells them apart;
        // it is cleared each round because the copying in between may have left a value.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            copied = errno == 0;
            break;
        }
        const QByteArray child(entry->d_name);
        if (child == "." || child == "..")
            continue;
        copied = copyEntry(::dirfd(listing), child, to.get(), child, depth + 1);
    }
    // closedir may change errno, which the caller still needs to name the reason of a failed copy.
    const int saved = errno;
    ::closedir(listing);
    errno = saved;
    return copied;
}

} // namespace

bool survivesText(const QByteArray& path)
{
    // In UTF-8 a lone byte E9 decodes to a replacement mark, which encodes to EF BF BD: the bytes
    // differ, so the answer is false.
    return QFile::encodeName(QFile::decodeName(path)) == path;
}

QString argumentText(const QByteArray& argument, const QByteArray& workingDirectory)
{
    // A relative argument is later read against the working directory, so it can stay text only
    // when that folder's path survives too.
    const bool relative = !argument.startsWith('/');
    if (survivesText(argument) && (!relative || survivesText(workingDirectory)))
        return QFile::decodeName(argument);
    // Options and addresses are plain text, so what is left is a path.
    return addressOf(relative ? workingDirectory + '/' + argument : argument);
}

QString addressOf(const QByteArray& absolutePath)
{
    return QString::fromLatin1(Scheme + cleanBytes(absolutePath).toPercentEncoding("/"));
}

std::optional<QByteArray> pathOfAddress(const QString& text)
{
    if (!text.startsWith(QLatin1String(Scheme)))
        return std::nullopt;
    QByteArray escaped = text.sliced(Scheme.size()).toLatin1();
    // "localhost" is this machine, as file managers may write it.
    static const QByteArray LocalHost = QByteArrayLiteral("localhost/");
    // One character less than the match is removed, to keep the slash: "localhost/tmp/%E9" becomes
    // "/tmp/%E9". Any other host leaves no leading slash and is refused below.
    if (escaped.first(qMin(escaped.size(), LocalHost.size())).toLower() == LocalHost)
        escaped.remove(0, LocalHost.size() - 1);
    if (!escaped.startsWith('/'))
        return std::nullopt;
    const QByteArray path = cleanBytes(QByteArray::fromPercentEncoding(escaped));
    // A path that text can carry is refused, so ordinary file addresses are left to the caller. A
    // null byte would cut the path short in the system calls.
    if (survivesText(path) || path.contains('\0'))
        return std::nullopt;
    return path;
}

QString displayPath(const QByteArray& path)
{
    return QFile::decodeName(path);
}

QString copiesDirectory()
{
    // In the user's own cache: the copies may be of anything the user opened.
    return DirectoryLocations::cacheDirectory() + QStringLiteral("/Opened Files");
}

void removeCopies()
{
    Leftovers::removeTree(copiesDirectory());
    // Where earlier versions made them; the folder above goes when nothing else is in it.
    const QString earlier =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Quorvane");
    Leftovers::removeTree(earlier + QStringLiteral("/Opened Files"));
    // rmdir removes only an empty folder, so it has to follow the removal of the copies inside.
    QDir().rmdir(earlier);
}

QString readableCopy(const QByteArray& path, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return QString();
    };
    const QByteArray clean = cleanBytes(path);
    const qsizetype slash = clean.lastIndexOf('/');
    // A slash at position 0 means an entry of the root: "/x" gives "/" and "x", while "/a/b" gives
    // "/a" and "b". The root itself leaves an empty name.
    const QByteArray parent = slash <= 0 ? QByteArrayLiteral("/") : clean.first(slash);
    const QByteArray name = clean.sliced(slash + 1);
    if (name.isEmpty())
        return fail(QStringLiteral("It has no name."));

    const QString root = copiesDirectory();
    if (!QDir().mkpath(root))
        return fail(QStringLiteral("The folder %1 could not be made.").arg(root));
    QString makeError;
    const QString folder = Leftovers::makeFolder(root, Leftovers::TemporaryFolderPrefix, &makeError);
    if (folder.isNull())
        return fail(QStringLiteral("No folder could be made in %1: %2").arg(root, makeError));

    // Undecodable bytes become replacement marks: valid text, and still the name the user knows.
    const QString readableName = QFile::decodeName(name);
    const FileDescriptor from(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FileDescriptor to(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!from.valid() || !to.valid() || !copyEntry(from.get(), name, to.get(), QFile::encodeName(readableName), 0)) {
        // Taken before the half-made folder is removed, since that work may change errno.
        const QString reason = systemError(errno);
        Leftovers::removeTree(folder);
        return fail(reason);
    }
    return folder + QLatin1Char('/') + readableName;
}

} // namespace UndecodableNames
