#include "OveraskAppDelegate.h"

#include <QApplication>
#include <QFile>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Descriptors 0 to 2 that the starting program left closed are opened on /dev/null before anything
// else opens a file: otherwise the next file opened (the X connection) takes their number, and the
// answer would be written into it. Answers whether standard output was among them.
bool openMissingStandardDescriptors()
{
    bool outputWasClosed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is taken, which is this one: the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd)
            ::_exit(1);
        outputWasClosed = outputWasClosed || fd == STDOUT_FILENO;
    }
    return outputWasClosed;
}
} // namespace

int main(int argc, char** argv)
{
    const bool outputWasClosed = openMissingStandardDescriptors();
    // A caller that stopped reading makes the write fail (and the exit status 1), not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    // Both arguments are read before Qt sees the command line: an item named "-style" or "-platform"
    // is a name, not an option for Qt.
    const QString name = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    const QString mode = argc > 2 ? QString::fromUtf8(argv[2]) : QString();

    // Centring and raising the window need X11; under Wayland we go through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Overask"));
    // The delegate decides when the program ends, closing the window included.
    QApplication::setQuitOnLastWindowClosed(false);

    OveraskAppDelegate delegate(name, mode);
    // Nobody reads an answer written where standard output was closed: it can't be given.
    QFile unwritable;
    if (outputWasClosed)
        delegate.setOutput(&unwritable);
    QObject::connect(&delegate, &OveraskAppDelegate::finished, &app,
                     [](int exitCode) { QCoreApplication::exit(exitCode); });
    QMetaObject::invokeMethod(&delegate, &OveraskAppDelegate::applicationDidFinishLaunching, Qt::QueuedConnection);
    return app.exec();
}
