#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command of the "Choose Quorvane Action" desktop entry: `quorvane --run-action FILE...` hands
// the files to the running program's Services request ("runAction" on the session bus), which opens
// the grid for them; the bus starts the program first when it is installed and not running.
namespace ServicesRequest {
inline const QString Option = QStringLiteral("--run-action");

// Sends the request; answers an empty string, or what went wrong in words.
QString runAction(const QStringList& files);

// Nothing when the command line is not such a request; otherwise the request is sent (a core
// application is made for it) and the exit status answered.
std::optional<int> runFromCommandLine(int argc, char** argv);
} // namespace ServicesRequest
