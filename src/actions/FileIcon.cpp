#include "FileIcon.h"

#include "DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

namespace {

QImage themeIcon(const QStringList& names, int side)
{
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
