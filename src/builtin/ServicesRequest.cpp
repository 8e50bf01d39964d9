/*
 * Acts as a small bus client for the command line: it recognises the request option, turns its
 * arguments into absolute paths or file addresses, sends them in one blocking call and turns the
 * reply into an exit status.
 */
#include "ServicesRequest.h"

#include "ServiceHandler.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <climits>
#include <cstdio>
#include <unistd.h>

namespace {
// Long enough for the bus to start the program, which then registers as its launch goes on.
constexpr int ReplyTimeoutMs = 60000;
} // namespace

namespace ServicesRequest {

QString runAction(const QStringList& files)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("There is no session bus to reach Quorvane on.");
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceHandler::ServiceName, ServiceHandler::ObjectPath,
                                                       ServiceHandler::InterfaceName, QStringLiteral("runAction"));
    // The slot takes files and text, so an empty text must go along for the call to match its
    // signature.
    call << files << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, ReplyTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return QStringLiteral("Quorvane could not be reached: %1").arg(reply.errorMessage());
    return QString();
}

// No value means an ordinary launch should go on. Otherwise the status is 0 when the request was
// delivered, 1 when it failed and 2 when no file was given.
std::optional<int> runFromCommandLine(int argc, char** argv, const ArgumentText& argumentText)
{
    if (argc < 2 || QString::fromLocal8Bit(argv[1]) != Option)
        return std::nullopt;
    if (argc < 3) {
        std::fprintf(stderr, "Usage: quorvane %s FILE...\n", qPrintable(Option));
        return 2;
    }
    // Qt is told of the program name only, so a file called "-style" is not taken as an option.
    int coreArgc = 1;
    QCoreApplication application(coreArgc, argv);
    char folder[PATH_MAX];
    const QByteArray workingDirectory = ::getcwd(folder, sizeof folder) ? QByteArray(folder) : QByteArray("/");
    QStringList files;
    for (int i = 2; i < argc; ++i) {
        const QString text = argumentText(QByteArray(argv[i]), workingDirectory);
        // The receiving program has its own working folder, so "a.txt" given in "/home/u" is sent
        // as "/home/u/a.txt".
        files << (text.startsWith(QLatin1String("file:")) ? text : QDir::current().absoluteFilePath(text));
    }
    const QString error = runAction(files);
    if (error.isEmpty())
        return 0;
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
}

} // namespace ServicesRequest
