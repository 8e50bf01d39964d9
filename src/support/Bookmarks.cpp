/*
 * Turns a local file's URL into a compact JSON object with path, device and inode, and turns such
 * data back into a URL. Both directions work on the cleaned absolute path and identify files
 * through fileId(). Reading tries the stored path first and compares identities only when nothing
 * is there any more.
 */
#include "Bookmarks.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <optional>

namespace {
const QString PathKey = QStringLiteral("path");
const QString DeviceKey = QStringLiteral("dev");
const QString InodeKey = QStringLiteral("ino");

struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileId&) const = default;
};

// The entry itself, not what a link points at: a link on a shelf stays a link.
std::optional<FileId> fileId(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileId{quint64(info.st_dev), quint64(info.st_ino)};
}

// Logs the reason and answers the null string that urlFromBookmark() turns into an empty URL, so
// resolve() can return it directly.
QString failure(const QString& reason)
{
    Log::error(QStringLiteral("Error in urlFromBookmark: %1").arg(reason));
    return QString();
}

QString resolve(const QByteArray& data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return failure(QStringLiteral("The data is not a file reference."));
    const QJsonObject object = document.object();
    const QString path = object.value(PathKey).toString();
    bool deviceOk = false, inodeOk = false;
    // A missing or non-numeric field converts to 0, so only the two flags tell bad data from a
    // real 0.
    const FileId id{object.value(DeviceKey).toString().toULongLong(&deviceOk),
                    object.value(InodeKey).toString().toULongLong(&inodeOk)};
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !deviceOk || !inodeOk)
        return failure(QStringLiteral("The data is not a file reference."));
    const QString cleanPath = QDir::cleanPath(path);
    // The ids are not compared here: a save that replaces the file leaves another inode at the
    // same path.
    if (fileId(cleanPath))
        return cleanPath;
    // Renamed within its folder: the same device and inode under another name.
    const QDir folder = QFileInfo(cleanPath).absoluteDir();
    // Hidden is needed to see dot files, and System to see links whose target is gone, which
    // lstat() can still identify.
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QString candidate = folder.filePath(entry);
        if (fileId(candidate) == id)
            return candidate;
    }
    return failure(QStringLiteral("The file \"%1\" couldn't be found.").arg(cleanPath));
}
} // namespace

namespace Bookmarks {

QByteArray getBookmarkData(const QUrl& url)
{
    QString reason;
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    std::optional<FileId> id;
    // An address that isn't local left the path empty, so it ends here too.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        reason = QStringLiteral("Not the address of a local file.");
    else if (!(id = fileId(QDir::cleanPath(path))))
        reason = QStringLiteral("The file doesn't exist.");
    // The id is set only when both tests passed, so its absence means that a reason was filled in.
    if (!id) {
        Log::error(QStringLiteral("Error in getBookmarkDataForURL: %1\nFor URL: %2").arg(reason, url.toString()));
        return QByteArray();
    }
    QJsonObject object;
    object.insert(PathKey, QDir::cleanPath(path));
    // As text: JSON numbers would lose the high bits of a 64-bit inode.
    object.insert(DeviceKey, QString::number(id->device));
    object.insert(InodeKey, QString::number(id->inode));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QUrl urlFromBookmark(const QByteArray& data)
{
    const QString path = resolve(data);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

} // namespace Bookmarks
