#include "FileIcon.h"

#include "DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace {

// Without a desktop icon theme Qt looks in "hicolor" alone, which holds few file icons: folders and
// applications would show as pages. The first installed theme with a folder icon takes over, hicolor
// then Adwaita; a theme the desktop set is left as it is.
void useAnInstalledThemeWhenNoneIsSet()
{
    static bool looked = false;
    if (looked)
        return;
    looked = true;
    const QString current = QIcon::themeName();
    const QString folder = QStringLiteral("folder");
    if ((!current.isEmpty() && current != QLatin1String("hicolor")) || QIcon::hasThemeIcon(folder))
        return;
    // Themes are installed in the data folders' "icons"; a platform without a desktop may not look there.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& icons : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                          QStandardPaths::LocateDirectory)) {
        if (!paths.contains(icons))
            paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
    for (const QString& installed : {QStringLiteral("hicolor"), QStringLiteral("Adwaita")}) {
        QIcon::setThemeName(installed);
        if (QIcon::hasThemeIcon(folder))
            return;
    }
    QIcon::setThemeName(current);
}

QImage themeIcon(const QStringList& names, int side)
{
    useAnInstalledThemeWhenNoneIsSet();
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) {
            const QImage image = icon.pixmap(side, side).toImage();
            if (!image.isNull())
                return image;
        }
    }
    return QImage();
}

} // namespace

namespace FileIcon {

QImage iconForFile(const QString& path, int side)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QImage();
    if (info.isFile() && info.suffix().toLower() == QLatin1String("desktop")) {
        const auto entry = DesktopEntry::read(path);
        if (!entry || entry->icon.isEmpty())
            return QImage();
        if (QDir::isAbsolutePath(entry->icon))
            return QImage(entry->icon);
        return themeIcon({entry->icon}, side);
    }
    if (info.isDir())
        return themeIcon({QStringLiteral("folder"), QStringLiteral("inode-directory")}, side);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    return themeIcon({type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")}, side);
}

} // namespace FileIcon
