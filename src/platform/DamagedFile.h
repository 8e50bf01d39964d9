#pragma once

#include <QString>

// A file the program can't use is kept for the person to look at, beside where it was, under a name
// that says when it was found damaged.
namespace DamagedFile {

// Renames `path` (a file or a folder) to "<path>.damaged-<date>-<time>", with a number added when that
// name is taken; answers the new path, or an empty string with the reason in `error` when it could not
// be moved.
QString moveAside(const QString& path, QString* error = nullptr);

} // namespace DamagedFile
