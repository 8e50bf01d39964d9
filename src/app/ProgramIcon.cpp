#include "ProgramIcon.h"

#include "BundleLocator.h"
#include "Log.h"

#include <QApplication>
#include <QFileInfo>

namespace ProgramIcon {
QIcon icon()
{
    QIcon made;
    for (const QString& name : {QStringLiteral("images/quorvane.png"), QStringLiteral("images/quorvane@2x.png")}) {
        const QString path = BundleLocator::pathForResource(name);
        if (QFileInfo(path).isFile())
            made.addFile(path);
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
