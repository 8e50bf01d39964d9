/*
 * Replaces the support folder with a copy of the store edition's folder and then takes over its
 * preferences. The copy is built in a sibling folder ending in ".migrating", the present folder is
 * moved aside to ".replaced", and renaming puts the copy in its place. Errors that stop the copy
 * or the swap go through one handler, which logs the reason, removes the unfinished copy and
 * reports false.
 */
#include "StoreEditionMigration.h"

#include "PropertyList.h"

#include "Log.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
fs::path toPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// Copies the folder tree; links are copied as links and never followed, and special files
// (sockets, pipes) are left out, as opening them could block.
bool copyTree(const fs::path& from, const fs::path& to, std::error_code& error)
{
    // Passing the source as well gives the new folder the source's permissions.
    fs::create_directory(to, from, error);
    if (error)
        return false;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        const fs::path target = to / it->path().filename();
        // Looks at the entry itself, not at what a link points to; otherwise a link to a folder
        // would be entered and copied as a folder.
        const fs::file_status status = it->symlink_status(error);
        if (error)
            return false;
        if (fs::is_symlink(status))
            fs::copy_symlink(it->path(), target, error);
        else if (fs::is_directory(status))
            copyTree(it->path(), target, error);
        else if (fs::is_regular_file(status))
            fs::copy_file(it->path(), target, error);
        if (error)
            return false;
    }
    return !error;
}

QString describe(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}
} // namespace

StoreEditionMigration::StoreEditionMigration(const QString& masSupportDir, const QString& supportDir,
                                             const QString& masPreferencesFile)
    : m_source(masSupportDir), m_destination(supportDir), m_preferencesFile(masPreferencesFile)
{
}

QString StoreEditionMigration::masPreferencesFile(const QString& masLibraryDir)
{
    return masLibraryDir + QStringLiteral("/Preferences/com.belmoxa.Quorvane3.plist");
}

bool StoreEditionMigration::copyMasSupportFolder()
{
    // The actions database is the sign that there is something to migrate; without it nothing is
    // touched.
    if (!QFileInfo(m_source + QStringLiteral("/Actions.qvdb")).isFile())
        return false;
    Log::info(QStringLiteral("Migrating Quorvane settings from Mac App Store version"));

    // Removes a trailing slash. With "/a/b/" the staging folder would otherwise be
    // "/a/b/.migrating", inside the folder to be replaced.
    const QString destination = QDir::cleanPath(m_destination);
    const QString staging = destination + QStringLiteral(".migrating");
    const QString replaced = destination + QStringLiteral(".replaced");
    auto fail = [&](const QString& reason) {
        Log::error(QStringLiteral("Error copying Application Support directory from %1 to %2: %3")
                       .arg(m_source, destination, reason));
        std::error_code ignored;
        fs::remove_all(toPath(staging), ignored);
        return false;
    };

    std::error_code error;
    fs::create_directories(toPath(QFileInfo(destination).absolutePath()), error);
    if (error)
        return fail(describe(error));
    // Leftovers of an interrupted earlier attempt.
    fs::remove_all(toPath(staging), error);
    fs::remove_all(toPath(replaced), error);
    // Failing to remove leftovers doesn't by itself end the attempt.
    error.clear();
    if (!copyTree(toPath(m_source), toPath(staging), error))
        return fail(describe(error));

    // Only a complete copy takes the place of the present folder.
    const bool hadDestination = fs::exists(fs::symlink_status(toPath(destination)));
    if (hadDestination) {
        fs::rename(toPath(destination), toPath(replaced), error);
        if (error)
            return fail(describe(error));
    }
    fs::rename(toPath(staging), toPath(destination), error);
    if (error) {
        // The second rename failed, so the old folder is moved back. It has its own error code, so
        // the log still gives the reason for the failure.
        std::error_code restore;
        if (hadDestination)
            fs::rename(toPath(replaced), toPath(destination), restore);
        return fail(describe(error));
    }
    // The new folder is already in place, so an error here changes nothing in the result.
    fs::remove_all(toPath(replaced), error);

    // The outcome is ignored: the migration counts as done even when there are no readable
    // preferences.
    importPreferences();
    return true;
}

bool StoreEditionMigration::importPreferences()
{
    if (!QFileInfo::exists(m_preferencesFile))
        return false;
    QString error;
    const auto preferences = PropertyList::readDictionary(m_preferencesFile, &error);
    if (!preferences) {
        Log::error(QStringLiteral("Could not read the preferences %1: %2").arg(m_preferencesFile, error));
        return false;
    }
    UserDefaults& defaults = UserDefaults::standard();
    // Values already stored under the same keys are overwritten, while other keys stay. The store
    // is synchronized once, after the last one.
    for (auto it = preferences->begin(); it != preferences->end(); ++it)
        defaults.setObject(it.value(), it.key());
    defaults.synchronize();
    return true;
}
