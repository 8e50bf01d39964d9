#pragma once

#include <QString>

class QObject;

// Libraries of the program that are loaded only when a feature first needs them (the web engine,
// the sound system), so that a start that uses neither maps neither. Main thread only.
namespace LoadableModules {

// The module's file, found in lib/ beside the executables' folder (the build tree) or in the
// installed lib/quorvane/; empty when neither holds it.
QString path(const QString& fileName);

// The module's root object, loaded on the first call and kept for the life of the process; null
// (logged, and not tried again) when it can't be loaded.
QObject* instance(const QString& fileName);

// Whether the module is loaded in this process.
bool isLoaded(const QString& fileName);

} // namespace LoadableModules
