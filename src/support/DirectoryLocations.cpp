/*
 * Builds the paths of the program's data, cache, actions, promised-file and temporary folders, and
 * creates those that must exist. Folders in the data location are made by makePath(), mostly
 * through findOrCreateDirectory(), which joins a relative path to a standard location. That
 * function hands a failure's reason back to its caller, and the helpers that create folders write
 * it to the log. The temporary folder is left to Leftovers, which also marks its owner.
 */
#include "DirectoryLocations.h"

#include "Leftovers.h"
#include "UUIDGenerator.h"

#include "BundleLocator.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {
const QString kAppSupportName = QStringLiteral("Quorvane 3");

QString join(const QString& folder, const QString& component)
{
    return folder + QLatin1Char('/') + component;
}

// Creates the folder with its missing parents; an existing folder is no error.
bool makePath(const QString& path, QString* error)
{
    std::error_code ec;
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
    // With an error_code the call reports filesystem errors in ec instead of throwing. Its own
    // answer is not used, because it is false for a folder that already exists.
    std::filesystem::create_directories(native, ec);
    if (!ec && std::filesystem::is_directory(native, ec))
        return true;
    // Without an error code, the path was merely found not to be a folder.
    if (error) {
        *error = ec ? QString::fromLocal8Bit(ec.message().c_str())
                    : QStringLiteral("The item at \"%1\" is not a folder.").arg(path);
    }
    return false;
}
} // namespace

namespace DirectoryLocations {

QString findOrCreateDirectory(QStandardPaths::StandardLocation kind, const QString& appendPathComponent, QString* error)
{
    const QString base = QStandardPaths::writableLocation(kind);
    if (base.isEmpty()) {
        if (error)
            *error = QStringLiteral("No path found for directory in domain.");
        return QString();
    }
    // An empty component means the standard folder itself, so no trailing slash is added.
    const QString path = appendPathComponent.isEmpty() ? base : join(base, appendPathComponent);
    if (!makePath(path, error))
        return QString();
    // Clears what an earlier failure may have left in the caller's variable.
    if (error)
        error->clear();
    return path;
}

QString applicationSupportDirectory()
{
    QString error;
    const QString path = findOrCreateDirectory(QStandardPaths::GenericDataLocation, kAppSupportName, &error);
    if (path.isNull())
        Log::error(QStringLiteral("Unable to find or create application support directory:\n%1").arg(error));
    return path;
}

QString cacheDirectory()
{
    return join(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), kAppSupportName);
}

QString userActionsDirectory()
{
    QString support = applicationSupportDirectory();
    if (support.isNull()) // still answer where the folder belongs
        support = join(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), kAppSupportName);
    const QString path = join(support, QStringLiteral("Actions"));
    QString error;
    if (!makePath(path, &error))
        Log::error(QStringLiteral("Error creating userActionsDirectory directory at: %1\n%2").arg(path, error));
    return path;
}

QString internalActionsDirectory()
{
    return BundleLocator::pathForResource(QStringLiteral("Actions"));
}

QString filePromiseDirectory()
{
    // Joined by hand, since findOrCreateDirectory() would also create the folder.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return join(join(base, kAppSupportName), QStringLiteral("Promised Files"));
}

void createFilePromiseDirectory()
{
    // Only a folder, or a link to one, ends the call here; a plain file of that name goes on to
    // makePath(), which reports it.
    if (QFileInfo(filePromiseDirectory()).isDir())
        return;
    QString error;
    const QString path = findOrCreateDirectory(QStandardPaths::GenericDataLocation,
                                               join(kAppSupportName, QStringLiteral("Promised Files")), &error);
    if (path.isNull())
        Log::error(QStringLiteral("Unable to find or create promised files directory:\n%1").arg(error));
}

QString uniquePromisedFilesSubDirectory()
{
    // The UUID is what makes the folder new: findOrCreateDirectory() takes an existing folder as
    // success, so a repeated name would go unnoticed.
    const QString relative = join(join(kAppSupportName, QStringLiteral("Promised Files")),
                                  QStringLiteral("QvFilePromise-") + UUIDGenerator::uuid());
    QString error;
    const QString path = findOrCreateDirectory(QStandardPaths::GenericDataLocation, relative, &error);
    if (path.isNull())
        Log::error(QStringLiteral("Unable to find or create unique promised files directory:\n%1").arg(error));
    return path;
}

QString uniqueTemporaryDirectory()
{
    QString error;
    // The owner mark in the name and in the mark file lets removeLeftovers() tell a folder whose
    // process still runs from one left behind.
    const QString path = Leftovers::makeFolder(QDir::tempPath(), Leftovers::TemporaryFolderPrefix, &error);
    if (path.isNull())
        Log::error(QStringLiteral("Error creating unique temporary directory in %1\n%2").arg(QDir::tempPath(), error));
    return path;
}

QString masLibraryDir()
{
    return QDir::homePath() + QStringLiteral("/Library/Containers/com.belmoxa.Quorvane3/Data/Library");
}

QString masApplicationSupportDir()
{
    return masLibraryDir() + QStringLiteral("/Application Support/Quorvane");
}

} // namespace DirectoryLocations
