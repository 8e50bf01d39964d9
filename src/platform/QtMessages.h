#pragma once

// What Qt and the libraries under it say while the program runs. A start with nothing wrong prints
// nothing on the terminal it came from: their notes go to the system log, beside the program's own lines.
namespace QtMessages {
// Qt's messages (its modules' warnings, the web engine's and the sound system's notes) go to the system
// log only; with Qt's own QT_FORCE_STDERR_LOGGING=1 they go to standard error as before. A fatal message
// still ends the program as Qt ends it.
void sendToSystemLog();
// The web engine's Chromium writes its own log lines to standard error, in this process and in its
// render processes; only its fatal ones are kept. Call before the web engine starts.
void quietWebEngine();
} // namespace QtMessages
