#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The command of the "Choose Quorvane Action" desktop entry: `quorvane --run-action FILE...` hands
// the files to the running program's Services request ("runAction" on the session bus), which opens
// the grid for them; the bus starts the program first when it is installed and not running.
namespace ServicesRequest {
inline const QString Option = QStringLiteral("--run-action");

// Sends the request; answers an empty string, or what went wrong in words.
QString runAction(const QStringList& files);

// An argument's bytes as text, given the launching folder's bytes: a name that is not valid text comes
// back as an escaped "file:" address, which the running program tells the user about.
using ArgumentText = std::function<QString(const QByteArray& argument, const QByteArray& workingDirectory)>;

// Nothing when the command line is not such a request; otherwise the request is sent (a core
// application is made for it) and the exit status answered.
std::optional<int> runFromCommandLine(int argc, char** argv, const ArgumentText& argumentText);
} // namespace ServicesRequest
