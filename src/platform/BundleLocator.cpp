/*
 * Finds the folders that hold the program's resources and its executables. A path set by the
 * program wins, then for resources the environment variable, then a search around the executable
 * and in the system's shared folders.
 */
#include "BundleLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString g_override;
QString g_executablesOverride;

QString findResources()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        exeDir + QStringLiteral("/../resources"),
        exeDir + QStringLiteral("/resources"),
        exeDir + QStringLiteral("/../share/quorvane"),
        QStringLiteral("/usr/local/share/quorvane"),
        QStringLiteral("/usr/share/quorvane"),
    };
    for (const QString& c : candidates) {
        // The first existing folder wins, so those beside the executable come before the installed
        // ones.
        if (QFileInfo(c).isDir())
            return QDir(c).canonicalPath();
    }
    // Nothing was found: canonicalPath() would be empty for a missing folder, so the absolute path
    // is returned instead.
    return QDir(exeDir + QStringLiteral("/../resources")).absolutePath();
}
} // namespace

namespace BundleLocator {
QString resourcesPath()
{
    if (!g_override.isEmpty())
        return g_override;
    const QString env = qEnvironmentVariable("QUORVANE_RESOURCES");
    if (!env.isEmpty())
        return env;
    // Searched once; the override and the variable are still checked at each call.
    static const QString found = findResources();
    return found;
}

QString pathForResource(const QString& relativePath)
{
    return resourcesPath() + QLatin1Char('/') + relativePath;
}

QString executablesPath()
{
    if (!g_executablesOverride.isEmpty())
        return g_executablesOverride;
    return QCoreApplication::applicationDirPath();
}

void setResourcesPath(const QString& path)
{
    g_override = path;
}

void setExecutablesPath(const QString& path)
{
    g_executablesOverride = path;
}
} // namespace BundleLocator
