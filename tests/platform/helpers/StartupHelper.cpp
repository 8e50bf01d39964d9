// A small program for the start-up tests, run as a real child process.
//   single-instance FOLDER LOG ARGS...  becomes the primary instance (appending every received argument
//                                       list to LOG as one JSON line, quitting on "--quit") or hands
//                                       ARGS to the running one; exit 0 forwarded, 10 primary, 2 failed
//   crash FOLDER abort|segv              starts the crash reporter in FOLDER, then dies
#include "CrashReporter.h"
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("crash")) {
        CrashReporter::start(args[2]);
        std::printf("%s\n", qPrintable(CrashReporter::crashLogPath()));
        std::fflush(stdout);
        if (args[3] == QLatin1String("segv"))
            std::raise(SIGSEGV);
        std::abort();
    }
    if (args.size() < 4 || args[1] != QLatin1String("single-instance"))
        return 64;
    const QString logPath = args[3];
    SingleInstance instance(QStringLiteral("quorvane"), args[2]);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &app, [&](const QStringList& received) {
        QFile log(logPath);
        if (log.open(QIODevice::Append)) {
            log.write(QJsonDocument(QJsonArray::fromStringList(received)).toJson(QJsonDocument::Compact));
            log.write("\n");
        }
        if (received.contains(QLatin1String("--quit")))
            app.quit();
    });
    switch (instance.start(args.mid(4))) {
    case SingleInstance::Role::Forwarded:
        return 0;
    case SingleInstance::Role::Primary:
        std::printf("primary\n");
        std::fflush(stdout);
        app.exec();
        return 10;
    default:
        return 2;
    }
}
