#pragma once

#include <QStandardPaths>
#include <QString>

// The folders the program keeps its files in. Each helper answers a path; the folders that
// must exist are created on request. Failures are logged and answered with a null string.
namespace DirectoryLocations {

// Finds the standard folder of `kind`, appends `appendPathComponent` (a relative path, may be
// empty) and creates the result with its missing parents. On failure answers a null string and,
// when `error` is given, the reason.
QString findOrCreateDirectory(QStandardPaths::StandardLocation kind, const QString& appendPathComponent,
                              QString* error = nullptr);

// The application support folder, "Quorvane 3" in the generic data location; created on request.
QString applicationSupportDirectory();
// The program's cache folder, "Quorvane 3" in the generic cache location; not created. What is kept
// there (decoded icons, the label height, copies of opened files) can be made again.
QString cacheDirectory();
// "Actions" in the application support folder; created on every request. The path is answered
// even when the folder could not be made.
QString userActionsDirectory();
// "Actions" in the program's resources; its "lib" subfolder holds the script runner.
QString internalActionsDirectory();
// "Promised Files" in the application support folder, not created.
QString filePromiseDirectory();
// Creates the promised-files folder when it is missing; an existing folder keeps its contents.
void createFilePromiseDirectory();
// A new folder "QvFilePromise-<UUID>" in the promised-files folder, or a null string.
QString uniquePromisedFilesSubDirectory();
// A new folder "Quorvane-<owner mark>-<UUID>" in the system's temporary folder, made and marked by
// Leftovers::makeFolder, or a null string.
QString uniqueTemporaryDirectory();

// The folders of the store edition's data; only computed, never created or tested.
QString masLibraryDir();
QString masApplicationSupportDir();

} // namespace DirectoryLocations
