#pragma once

#include <QString>

// Crash reports stay on this machine: when the program dies of a fatal signal (including an abort
// after an uncaught exception or a fatal Qt message), a crash log with the signal and a backtrace is
// written into the crash-log folder, and the signal then takes its ordinary course. Nothing is sent.
namespace CrashReporter {

// "Quorvane/Crash Reports" in the user's state folder (XDG_STATE_HOME).
QString defaultCrashLogFolder();
// Installs the handlers; the folder is created now, as nothing may be allocated at crash time.
bool start(const QString& folder = defaultCrashLogFolder());
bool isStarted();
// The log a crash of this process would write.
QString crashLogPath();

} // namespace CrashReporter
