#pragma once

#include <QString>
#include <QStringList>

// The desktop's default application for a type of file, as its mimeapps.list files name it.
namespace DefaultApplication {

// The .desktop file of the default application for `mimeType`, or a null string when none is set
// or the named one is not installed.
QString desktopFileForMimeType(const QString& mimeType);

// The mimeapps.list files, in the order in which they are consulted.
QStringList mimeAppsListFiles();
// The folders that hold installed .desktop files, most important first.
QStringList applicationFolders();

} // namespace DefaultApplication
