/*
 * Keeps a small dialog in step with a running job and passes the user's cancel on to a delegate.
 * The setters store their state and updateBar() translates it for the bar, so they may be called
 * in any order. The Cancel button and cancelDownload() take one path: the delegate is told first,
 * then the window closes. A close event passes through eventFilter(), which leaves Cancel disabled
 * until showProgressWindow() enables it again.
 */
#include "DownloadProgressWindowController.h"

#include "ui_DownloadProgressWindowController.h"

#include "ActionLibraryHooks.h"
#include "ProgramWindows.h"

#include "WindowLevel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

DownloadProgressWindowController::DownloadProgressWindowController()
    : m_ui(std::make_unique<Ui::DownloadProgressWindowController>()), m_window(new QWidget(nullptr, Qt::Dialog))
{
    m_ui->setupUi(m_window);
    ProgramWindows::mark(m_window);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &DownloadProgressWindowController::cancelDownload);
    m_window->installEventFilter(this);
}

DownloadProgressWindowController::~DownloadProgressWindowController()
{
    // The window can outlive this object when its deletion is deferred below, so its events are
    // cut off first.
    m_window->removeEventFilter(this);
    m_window->hide();
    // Dropped from its own Cancel button's click: the button is still busy with the click.
    if (m_inCancel)
        m_window->deleteLater();
    else
        delete m_window;
}

void DownloadProgressWindowController::registerFactory()
{
    DownloadProgressWindow::setFactory([] { return std::make_unique<DownloadProgressWindowController>(); });
}

QProgressBar* DownloadProgressWindowController::progressIndicator() const
{
    return m_ui->progressIndicator;
}

QLabel* DownloadProgressWindowController::progressLabel() const
{
    return m_ui->progressLabel;
}

QPushButton* DownloadProgressWindowController::cancelButton() const
{
    return m_ui->cancelButton;
}

void DownloadProgressWindowController::showProgressWindow()
{
    if (m_window->isVisible())
        return;
    ActionLibraryHooks::shared().activate();
    m_ui->cancelButton->setEnabled(true);
    // The size has to be settled before centring: a 400x120 frame on a 1920x1040 area at the
    // origin lands at (760, 460).
    m_window->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    WindowLevel::set(m_window, WindowLevel::ProgramWindow);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool DownloadProgressWindowController::isVisible() const
{
    return m_window->isVisible();
}

void DownloadProgressWindowController::close()
{
    m_window->close();
}

void DownloadProgressWindowController::cancelDownload()
{
    // The delegate may drop this controller while it handles the cancel.
    const QPointer<DownloadProgressWindowController> alive(this);
    // Tells the destructor, should it run inside the delegate's cancel(), to defer the window's
    // deletion.
    m_inCancel = true;
    // A delegate that is unset, already destroyed or of another type gives null here, and the
    // cancel then just closes the window.
    if (auto* d = dynamic_cast<DownloadProgressDelegate*>(m_delegate.data()))
        d->cancel();
    // Once the object is gone no member may be touched, which is why the guard is a local
    // variable.
    if (!alive)
        return;
    m_inCancel = false;
    close();
}

bool DownloadProgressWindowController::isCancelEnabled() const
{
    return m_ui->cancelButton->isEnabled();
}

void DownloadProgressWindowController::setIndeterminate(bool indeterminate)
{
    m_indeterminate = indeterminate;
    updateBar();
}

void DownloadProgressWindowController::setValue(double value)
{
    // Out-of-range values are clamped, so 130 is kept as 100 and -5 as 0.
    m_value = qBound(0.0, value, 100.0);
    updateBar();
}

void DownloadProgressWindowController::setAnimating(bool animating)
{
    m_animating = animating;
    updateBar();
}

void DownloadProgressWindowController::setLabelText(const QString& text)
{
    m_ui->progressLabel->setText(text);
}

QString DownloadProgressWindowController::labelText() const
{
    return m_ui->progressLabel->text();
}

bool DownloadProgressWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only watches: the base class answers false, so the window still handles its close
    // event.
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void DownloadProgressWindowController::windowWillClose()
{
    m_ui->cancelButton->setEnabled(false);
}

void DownloadProgressWindowController::updateBar()
{
    QProgressBar* bar = m_ui->progressIndicator;
    // A bar with an empty range is Qt's busy bar; a stopped indeterminate bar stands still, empty.
    if (m_indeterminate && m_animating) {
        bar->setRange(0, 0);
        return;
    }
    bar->setRange(0, 100);
    // A value of 42.6 shows as 43. While indeterminate, m_value is kept, so switching back shows
    // the last number again.
    bar->setValue(m_indeterminate ? 0 : qRound(m_value));
}
