#pragma once

#include <QString>

// Finds the resources the program ships: beside the executable in the build tree
// ("../resources"), then in the installed share folder. Tests may point it elsewhere.
namespace BundleLocator {
QString resourcesPath();
// The path of a named resource inside the resources folder.
QString pathForResource(const QString& relativePath);
// Folder that holds the program's executables (quorvane, overask).
QString executablesPath();
void setResourcesPath(const QString& path);
// An empty path restores the executable's own folder.
void setExecutablesPath(const QString& path);
} // namespace BundleLocator
