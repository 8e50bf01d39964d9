#include "OveraskAppDelegate.h"

#include <QApplication>

int main(int argc, char** argv)
{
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
    QObject::connect(&delegate, &OveraskAppDelegate::finished, &app,
                     [](int exitCode) { QCoreApplication::exit(exitCode); });
    QMetaObject::invokeMethod(&delegate, &OveraskAppDelegate::applicationDidFinishLaunching, Qt::QueuedConnection);
    return app.exec();
}
