/*
 * Builds the About window on first use and afterwards shows the same one again. Name and version
 * come from the application object, so both must be set before the window is first asked for.
 */
#include "AboutWindowController.h"

#include "ui_AboutWindowController.h"

#include "DialogKeys.h"
#include "ProgramWindows.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

AboutWindowController& AboutWindowController::sharedAboutWindowController()
{
    // Never deleted, so that no widget is destroyed during static clean-up, after the application
    // object may have gone.
    static AboutWindowController* controller = new AboutWindowController;
    return *controller;
}

AboutWindowController::AboutWindowController() = default;

AboutWindowController::~AboutWindowController()
{
    delete m_window;
}

QWidget* AboutWindowController::window()
{
    // The guarded pointer turns null if the window is destroyed elsewhere; it is then built anew.
    if (!m_window) {
        m_window = new QWidget(nullptr, Qt::Window | Qt::WindowCloseButtonHint);
        m_ui = std::make_unique<Ui::AboutWindowController>();
        m_ui->setupUi(m_window);
        m_ui->nameLabel->setText(QCoreApplication::applicationName());
        m_ui->versionLabel->setText(tr("Version %1").arg(QCoreApplication::applicationVersion()));
        m_window->setObjectName(QStringLiteral("AboutWindow"));
        ProgramWindows::setRole(m_window, ProgramWindows::About);
        DialogKeys::install(m_window);
    }
    return m_window;
}

void AboutWindowController::showWindow()
{
    QWidget* w = window();
    // Centred only when hidden, so a window the user has moved stays put.
    if (!w->isVisible()) {
        w->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = w->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            w->move(frame.topLeft());
        }
    }
    w->show();
    w->raise();
    w->activateWindow();
}
