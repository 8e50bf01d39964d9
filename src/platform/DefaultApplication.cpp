/*
 * Resolves a MIME type to the .desktop file of its default application. desktopFileForMimeType()
 * walks the lists from mimeAppsListFiles() in order, reads the ids each one gives for the type and
 * looks them up in applicationFolders(); the first id with an installed file wins. Nothing is
 * cached, so each call reads the environment and the files again.
 */
#include "DefaultApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Relative entries are dropped, and the fallback applies when nothing is left: "/opt/share:share"
// gives just /opt/share, while "share" alone gives the whole fallback list.
QStringList environmentFolders(const char* variable, const QString& fallback)
{
    QStringList folders;
    const QString value = qEnvironmentVariable(variable);
    for (const QString& folder : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    }
    return folders.isEmpty() ? fallback.split(QLatin1Char(':')) : folders;
}

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// The desktop ids named for the type in the file's [Default Applications] group.
QStringList defaultsIn(const QString& path, const QString& mimeType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Each group header sets this anew, so keys in other groups, such as [Added Associations], are
    // not taken for defaults.
    bool inDefaults = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inDefaults = line == QLatin1String("[Default Applications]");
            continue;
        }
        if (!inDefaults)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without "=" or with nothing before it is skipped. The first match ends the read:
        // "text/plain=a.desktop;b.desktop;" gives both ids in that order, without an empty one at
        // the end.
        if (equals > 0 && line.left(equals).trimmed() == mimeType)
            return line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return {};
}

// A desktop id names a file in an applications folder; "-" may stand for a subfolder.
QString findDesktopFile(const QString& desktopId)
{
    // An id with a slash could lead out of the applications folders.
    if (desktopId.contains(QLatin1Char('/')) || !desktopId.endsWith(QLatin1String(".desktop")))
        return QString();
    for (const QString& folder : DefaultApplication::applicationFolders()) {
        QString candidate = folder + QLatin1Char('/') + desktopId;
        if (QFileInfo(candidate).isFile())
            return candidate;
        // Every hyphen becomes a slash, so "kde-org-app.desktop" is tried as
        // "kde/org/app.desktop", after the plain name in the same folder.
        candidate = folder + QLatin1Char('/') + QString(desktopId).replace(QLatin1Char('-'), QLatin1Char('/'));
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}
} // namespace

namespace DefaultApplication {

QStringList mimeAppsListFiles()
{
    QStringList desktops;
    // The variable may hold several names, and their order is kept: "ubuntu:GNOME" puts
    // ubuntu-mimeapps.list before gnome-mimeapps.list.
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops << desktop.toLower();
    // The order decides which default wins: the user's folder comes before the system's, and the
    // configuration folders before the data folders.
    QStringList configFolders{configHome()};
    configFolders << environmentFolders("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    QStringList dataFolders{dataHome()};
    dataFolders << environmentFolders("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));

    QStringList files;
    // Within a folder, the lists for the current desktop come before the general one and so
    // override it.
    auto addFolder = [&](const QString& folder) {
        for (const QString& desktop : desktops)
            files << folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        files << folder + QStringLiteral("/mimeapps.list");
    };
    for (const QString& folder : configFolders)
        addFolder(folder);
    for (const QString& folder : dataFolders)
        addFolder(folder + QStringLiteral("/applications"));
    return files;
}

QStringList applicationFolders()
{
    // With the user's folder first, a .desktop file there hides a system one with the same id.
    QStringList folders{dataHome() + QStringLiteral("/applications")};
    for (const QString& folder : environmentFolders("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders << folder + QStringLiteral("/applications");
    return folders;
}

QString desktopFileForMimeType(const QString& mimeType)
{
    for (const QString& list : mimeAppsListFiles()) {
        for (const QString& desktopId : defaultsIn(list, mimeType)) {
            // An id that is not installed is passed over, and the search goes on with the next id
            // and then the next list.
            const QString path = findDesktopFile(desktopId.trimmed());
            if (!path.isEmpty())
                return path;
        }
    }
    return QString();
}

} // namespace DefaultApplication
