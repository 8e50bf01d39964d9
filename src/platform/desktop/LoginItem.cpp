#include "LoginItem.h"

#include "DesktopEntryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
// The entry as the program wrote it before it marked its entries: taken as its own.
bool isUnmarkedOwnEntry(const QString& path)
{
    static const QRegularExpression earlier(QStringLiteral("^\\[Desktop Entry\\]\nType=Application\nName=Quorvane\n"
                                                           "Exec=[^\n]*\nTerminal=false\n"
                                                           "X-GNOME-Autostart-enabled=true\n$"));
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > 64 * 1024)
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && earlier.match(QString::fromUtf8(file.readAll())).hasMatch();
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
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "%3\n")
        .arg(DesktopEntryFile::escapeValue(m_title), exec.join(QLatin1Char(' ')),
             QLatin1String(DesktopEntryFile::MarkLine));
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
        // The user's own entry decides; it is neither replaced nor removed.
        if (error)
            *error = QStringLiteral("%1 was not written by Quorvane and is left as it is").arg(path);
        return enabled;
    }
    if (enabled)
        return writeEntry(error);
    QFile file(path);
    if (file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool LoginItem::updateOwnEntry(QString* error) const
{
    if (DesktopEntryFile::isAbsent(entryPath()) || !isOwnEntry())
        return true;
    return writeEntry(error);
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
    return QFileInfo(entryPath()).isFile();
}
