#include "MainInterface.h"

#include "ActionLayer.h"
#include "AlreadyRunning.h"
#include "DirectoryLocations.h"
#include "HeapRelease.h"
#include "LaunchArguments.h"
#include "ProgramIcon.h"
#include "QtMessages.h"
#include "QuitSignals.h"
#include "ServicesRequest.h"
#include "SingleInstance.h"
#include "UndecodableNames.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QThreadPool>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <optional>
#include <utility>
#include <unistd.h>

namespace {
// Placing the grid under the status item, staying on top and the global pointer need X11, so a
// Wayland session runs the program through XWayland unless the user chose a platform.
void useX11UnderWayland()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qgetenv("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0;
    if (wayland)
        qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace

int main(int argc, char** argv)
{
    HeapRelease::limitArenas();
    // The "Open With" entry's command only hands its files to the running program on the session bus.
    if (const std::optional<int> status =
            ServicesRequest::runFromCommandLine(argc, argv, UndecodableNames::argumentText))
        return *status;
    // The command line is read before Qt sees it: a file named "-style" is a file to open. Names are
    // read as the bytes they are, since not every name is valid text.
    char folder[PATH_MAX];
    const QByteArray workingDirectory = ::getcwd(folder, sizeof folder) ? QByteArray(folder) : QByteArray("/");
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << UndecodableNames::argumentText(QByteArray(argv[i]), workingDirectory);
    const LaunchArguments launchArguments = LaunchArguments::parse(arguments, QDir::currentPath());
    if (launchArguments.asksForHelp() || launchArguments.asksForVersion()) {
        const QString text =
            launchArguments.asksForHelp() ? LaunchArguments::helpText() : LaunchArguments::versionText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }

    QtMessages::sendToSystemLog();
    QtMessages::quietWebEngine();
    useX11UnderWayland();
    // No OpenGL context shared from the start (Qt::AA_ShareOpenGLContexts): it would load the OpenGL
    // driver into every start, tens of megabytes, for the web pages only a few windows show; those
    // pages draw in software instead.
    int qtArgc = 1;
    const QString instanceKey = QStringLiteral("quorvane");
    // The single-instance handshake runs the event loop, so an application object comes first;
    // nothing of the program's own files is touched before the handshake. A later launch only hands
    // its arguments over, which needs no display: it does so without the GUI's start (the X
    // connection and the platform's plugins). A second lock beside the data folder finds a program
    // on the same data that another login or display started.
    QString dataLock = DirectoryLocations::applicationSupportDirectory();
    if (!dataLock.isEmpty())
        dataLock += QStringLiteral(".lock");
    // A program that runs out of reach is named in an alert, which needs the GUI.
    std::optional<std::pair<SingleInstance::Owner, QString>> refusedBy;
    // With the lock free nobody takes a hand-over: the launch goes straight on to the GUI's start,
    // which takes the lock (or hands over after all, should a program have started meanwhile).
    if (!SingleInstance::lockIsFree(instanceKey)) {
        QCoreApplication handOver(qtArgc, argv);
        SingleInstance instance(instanceKey);
        instance.setDataLockPath(dataLock);
        switch (instance.handOver(launchArguments.toArguments())) {
        case SingleInstance::Role::Forwarded:
            return 0;
        case SingleInstance::Role::None:
            break;
        case SingleInstance::Role::Elsewhere:
            refusedBy.emplace(instance.owner(), instance.heldLockPath());
            break;
        default:
            // A lock that can't be taken: the start below fails too, and says why in an alert.
            break;
        }
    }
    // None runs: this launch becomes the program (or hands over after all, should another one have
    // started meanwhile).
    QApplication app(qtArgc, argv);
    // Before any window or alert, the already-running one included.
    ProgramIcon::install();

    SingleInstance instance(instanceKey);
    instance.setDataLockPath(dataLock);
    switch (refusedBy ? SingleInstance::Role::Elsewhere : instance.start(launchArguments.toArguments())) {
    case SingleInstance::Role::Forwarded:
        return 0;
    case SingleInstance::Role::Primary:
        break;
    case SingleInstance::Role::Elsewhere:
        if (!refusedBy)
            refusedBy.emplace(instance.owner(), instance.heldLockPath());
        AlreadyRunning::alert(refusedBy->first, refusedBy->second).run();
        return 1;
    default:
        AlreadyRunning::lockFailed(instance.failure()).run();
        return 1;
    }

    // A tray program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(QStringLiteral(QV_VERSION));

    // A request to end from outside takes the normal way out, which stops the running scripts.
    QuitSignals quitSignals;
    // Reading the font list takes the main thread 10 to 20 ms, on its way to the tray icon and the
    // grid's labels; a pool thread reads it while the windows are made (the font database is shared,
    // and guarded, across threads). No font is loaded: a program that waits in the tray draws no text,
    // and a loaded font (its file and the font engine's code) stays in memory. A start that finds the
    // labels' height measured before needs no font list until text is drawn, and reads none: the
    // list, the font configuration and its caches would stay in memory too.
    if (!ActionLayer::storedLabelHeight())
        QThreadPool::globalInstance()->start([] { (void)QFontDatabase::families(); });
    // Straight out of the event loops, a modal one included: no window gets to refuse.
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [] { QCoreApplication::exit(0); });
    MainInterface mainInterface;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &mainInterface, &MainInterface::applicationWillTerminate);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &mainInterface, &MainInterface::argumentsReceived);
    // Like the platform's "did finish launching": once the event loop runs.
    QTimer::singleShot(0, &mainInterface, [&mainInterface, launchArguments] {
        mainInterface.applicationDidFinishLaunching(launchArguments);
    });
    return app.exec();
}
