#include "LoginItem.h"

#include "DefaultApplication.h"
#include "DesktopEntryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
// The entry as the program wrote it before it marked its entries: taken as its own only when it
// starts a quorvane program, so that a user's entry of that form for a wrapper of theirs stays.
bool isUnmarkedOwnEntry(const QString& path)
{
    static const QRegularExpression earlier(QStringLiteral("^\\[Desktop Entry\\]\nType=Application\nName=Quorvane\n"
                                                           "Exec=[^\n]*\nTerminal=false\n"
                                                           "X-GNOME-Autostart-enabled=true\n$"));
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > 64 * 1024)
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && earlier.match(QString::fromUtf8(file.readAll())).hasMatch() &&
           QFileInfo(DesktopEntryFile::programOf(path)).fileName() == QLatin1String("quorvane");
}

// Whether the desktop starts the entry at login: it is neither hidden nor switched off.
bool startsAtLogin(const QString& path)
{
    const auto value = [&](const char* key) {
        return DefaultApplication::desktopEntryValue(path, QLatin1String(key)).trimmed();
    };
    return QFileInfo(path).isFile() && value("Hidden") != QLatin1String("true") &&
           value("X-GNOME-Autostart-enabled") != QLatin1String("false");
}
} // namespace

LoginItem::LoginItem(const QString& name, const QString& title, const QString& executable, const QStringList& arguments)
    : m_name(name), m_title(title), m_executable(executable), m_arguments(arguments)
{
}

QString LoginItem::autostartDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QStringLiteral("/autostart");
}

QString LoginItem::entryPath() const
{
    return autostartDirectory() + QLatin1Char('/') + m_name + QStringLiteral(".desktop");
}

QString LoginItem::execArgument(const QString& argument)
{
    return DesktopEntryFile::execArgument(argument);
}

QString LoginItem::entryText() const
{
    QStringList exec{execArgument(m_executable)};
    for (const QString& argument : m_arguments)
        exec << execArgument(argument);
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "TryExec=%3\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "%4\n")
        .arg(DesktopEntryFile::escapeValue(m_title), exec.join(QLatin1Char(' ')),
             DesktopEntryFile::escapeValue(m_executable), QLatin1String(DesktopEntryFile::MarkLine));
}

bool LoginItem::isOwnEntry() const
{
    const QString path = entryPath();
    return DesktopEntryFile::isMarked(path) || isUnmarkedOwnEntry(path);
}

bool LoginItem::setEnabled(bool enabled, QString* error) const
{
    const QString path = entryPath();
    if (DesktopEntryFile::isAbsent(path))
        return enabled ? writeEntry(error) : true;
    if (!isOwnEntry()) {
        if (!QFileInfo(path).isFile()) {
            if (error)
                *error = QStringLiteral("%1 is in the way and is left as it is").arg(path);
            return false;
        }
        // The user's own entry decides; it is neither replaced nor removed. The answer says whether
        // the login then does what was asked.
        const bool starts = startsAtLogin(path);
        if (error && starts != enabled)
            *error = QStringLiteral("%1 was not written by Quorvane and is left as it is: %2")
                         .arg(path, starts ? QStringLiteral("it starts at login")
                                           : QStringLiteral("it turns the start at login off"));
        return starts == enabled;
    }
    if (enabled)
        return followsRunningProgram() ? writeEntry(error) : true;
    QFile file(path);
    if (file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool LoginItem::updateOwnEntry(QString* error) const
{
    if (DesktopEntryFile::isAbsent(entryPath()) || !isOwnEntry() || !followsRunningProgram())
        return true;
    return writeEntry(error);
}

bool LoginItem::followsRunningProgram() const
{
    const QString path = entryPath();
    // The earlier unmarked form is always replaced by the marked one.
    return !DesktopEntryFile::isMarked(path) ||
           DesktopEntryFile::followsRunningProgram(DesktopEntryFile::programOf(path), m_executable);
}

bool LoginItem::writeEntry(QString* error) const
{
    const QString path = entryPath();
    // An entry of the earlier unmarked form is replaced by the marked one.
    if (!DesktopEntryFile::isMarked(path) && isUnmarkedOwnEntry(path) && !QFile::remove(path)) {
        if (error)
            *error = QStringLiteral("Could not replace %1").arg(path);
        return false;
    }
    return DesktopEntryFile::writeOwn(path, entryText().toUtf8(), error);
}

bool LoginItem::isEnabled() const
{
    const QString path = entryPath();
    return isOwnEntry() ? QFileInfo(path).isFile() : startsAtLogin(path);
}
