#include "ProgramIcon.h"

#include "BundleLocator.h"
#include "ImageHelpers.h"
#include "Log.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>

namespace ProgramIcon {
QIcon icon()
{
    QIcon made;
    for (const QString& name : {QStringLiteral("images/quorvane.png"), QStringLiteral("images/quorvane@2x.png")}) {
        const QString path = BundleLocator::pathForResource(name);
        // Read as PNG directly: a file given to the icon by name would have it look through the icon
        // engine and image format plugins, which a start with its grid closed never loads.
        const QImage image = QFileInfo(path).isFile() ? ImageHelpers::readImageFile(path) : QImage();
        if (!image.isNull())
            made.addPixmap(QPixmap::fromImage(image));
    }
    if (made.isNull())
        Log::warning(QStringLiteral("The program's icon is missing from %1").arg(BundleLocator::resourcesPath()));
    return made;
}

void install()
{
    QApplication::setWindowIcon(icon());
}
} // namespace ProgramIcon
