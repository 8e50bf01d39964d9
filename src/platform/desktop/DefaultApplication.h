#pragma once

#include <QString>
#include <QStringList>

// The desktop's default application for a type of file, as its mimeapps.list files name it.
namespace DefaultApplication {

// The unescaped value of `key` in the file's [Desktop Entry] group (or the group named); null when it
// has none.
QString desktopEntryValue(const QString& desktopFile, const QString& key,
                          const QString& group = QStringLiteral("Desktop Entry"));

// The .desktop file of the default application for `mimeType`, or a null string when none is set
// or the named one is not installed.
QString desktopFileForMimeType(const QString& mimeType);

// The command line that opens `path` with the application of `desktopFile`: its Exec value split
// into words, the file's field code replaced by the path (or its file address), the path added at
// the end when the value has no such code. Empty when the file has no usable Exec value.
QStringList commandForFile(const QString& desktopFile, const QString& path);

// Opens `path` with the application of `desktopFile`, never through a shell. False, with `error`
// set, when it has no usable command or could not be started.
bool openFileWithApplication(const QString& desktopFile, const QString& path, QString& error);

// The mimeapps.list files, in the order in which they are consulted.
QStringList mimeAppsListFiles();
// The folders that hold installed .desktop files, most important first.
QStringList applicationFolders();

} // namespace DefaultApplication
