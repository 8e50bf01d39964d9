/*
 * Shows a provider's web pages in a top-level window and turns the web view's callbacks into Qt
 * signals. A panel gets its window through open or openAfresh, which tie a spinner to the load
 * signals, and each navigation is put to the stored policy. A window leaves through discard, which
 * silences it first and deletes it later from the event loop, because the request can come from
 * inside the window's own closed signal.
 */
#include "LinkWindow.h"

#include "ProgramWindows.h"
#include "Spinner.h"
#include "WebAuthorization.h"
#include "WindowLevel.h"
#include "WebView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

std::unique_ptr<LinkWindow> LinkWindow::create()
{
    std::unique_ptr<WebView> view = WebViews::createView(WebViews::Pages::Web);
    if (!view)
        return nullptr;
    return std::unique_ptr<LinkWindow>(new LinkWindow(std::move(view)));
}

std::unique_ptr<LinkWindow> LinkWindow::open(Spinner* spinner)
{
    std::unique_ptr<LinkWindow> window = create();
    if (!window) {
        const QString refusal = WebViews::webPagesRefusal();
        WebViews::showFailure(QStringLiteral("The sign-in window"),
                              refusal.isEmpty() ? WebViews::NotLoadedReason : refusal);
        return nullptr;
    }
    LinkWindow* link = window.get();
    // The spinner is the context object, so these connections end with it. The plain link pointer
    // holds because the lambdas run just on that window's own signals.
    connect(link, &LinkWindow::loadStarted, spinner, [link, spinner] {
        link->setPageVisible(false);
        spinner->startAnimation();
    });
    connect(link, &LinkWindow::loadFinished, spinner, [link, spinner] {
        link->window()->activateWindow();
        link->setPageVisible(true);
        spinner->stopAnimation();
    });
    connect(link, &LinkWindow::closed, spinner, &Spinner::stopAnimation);
    return window;
}

LinkWindow* LinkWindow::openAfresh(std::unique_ptr<LinkWindow>& slot, Spinner* spinner, QObject* context,
                                   const QUrl& callback, std::function<bool(const QUrl& address)> decide)
{
    // The old window goes before a new one is tried, so after a failure the slot is null and
    // doesn't hold the earlier sign-in.
    discard(slot);
    slot = open(spinner);
    if (!slot)
        return nullptr;
    slot->setNavigationPolicy([callback, decide = std::move(decide)](const QUrl& address, bool mainFrame) {
        return mainFrame ? decide(address) : !WebAuthorization::isCallback(address, callback);
    });
    // `slot` belongs to `context`, which ends the connection when it goes.
    connect(slot.get(), &LinkWindow::closed, context, [&slot] { discard(slot); });
    return slot.get();
}

void LinkWindow::discard(std::unique_ptr<LinkWindow>& window)
{
    if (!window)
        return;
    // Cuts the handlers on this window's signals, the closed handler that calls discard among
    // them, so nothing that happens from here on reaches the panel or its spinner.
    window->disconnect();
    // An empty policy would let every navigation through, so a refusing one stands until the
    // object is deleted.
    window->setNavigationPolicy([](const QUrl&, bool) { return false; });
    // Keeps a render process that ends in the meantime from raising the failure alert.
    window->m_discarded = true;
    window->m_window->hide();
    // The caller's pointer is null at once, while the destructor waits for the event loop: when
    // the user closes the window, its event filter is still on the stack here.
    window.release()->deleteLater();
}

void LinkWindow::present()
{
    WindowLevel::set(m_window, WindowLevel::Authorisation);
    // Centre minus half the window gives the top left corner: on a free area of 1920 by 1040 at
    // the origin, an 800 by 600 window goes to (959 - 399, 519 - 299), which is (560, 220).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

LinkWindow::LinkWindow(std::unique_ptr<WebView> view) : m_view(std::move(view))
{
    m_window = new QWidget;
    m_window->setWindowTitle(QStringLiteral("Quorvane"));
    m_window->resize(800, 600);
    m_window->setAutoFillBackground(true);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_window->setPalette(palette);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view->widget());
    ProgramWindows::mark(m_window);
    m_window->installEventFilter(this);

    WebView::Callbacks callbacks;
    callbacks.acceptNavigation = [this](const QUrl& url, WebView::Navigation, bool mainFrame) {
        return !m_policy || m_policy(url, mainFrame);
    };
    callbacks.loadStarted = [this] { Q_EMIT loadStarted(); };
    callbacks.loadFinished = [this](bool ok) {
        const QUrl address = m_view->url();
        // The text comes through a callback that may run later, so the address is read beforehand
        // and the guarded pointer drops the answer if this object has gone by then.
        QPointer<LinkWindow> self(this);
        m_view->toPlainText([self, address, ok](const QString& text) {
            if (self)
                Q_EMIT self->loadFinished(address, ok, text);
        });
    };
    // The sign-in page is gone: the window closes, as if the user had closed it, and says why once
    // the web engine's signal has returned.
    callbacks.renderProcessEnded = [this](const QString& reason) {
        if (m_discarded)
            return;
        // Closing passes through eventFilter, so a listener to closed may discard this object
        // right here. The alert below therefore captures the reason alone and is queued on the
        // application, not on this window.
        if (m_window)
            m_window->close();
        QMetaObject::invokeMethod(
            qApp, [reason] { WebViews::showFailure(QStringLiteral("The sign-in window"), reason); },
            Qt::QueuedConnection);
    };
    callbacks.keyPressed = [this](QKeyEvent* event) {
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
            return false;
        Q_EMIT returnPressed();
        return true;
    };
    m_view->setCallbacks(std::move(callbacks));
}

LinkWindow::~LinkWindow()
{
    // The guarded pointer is null if the widget was destroyed elsewhere. The filter comes off
    // first so that no event of the teardown reaches this object.
    if (m_window)
        m_window->removeEventFilter(this);
    // The view's widget lives in the window: the view goes first, then the window.
    m_view.reset();
    delete m_window;
}

void LinkWindow::load(const QUrl& address)
{
    m_view->load(address);
}

void LinkWindow::runScript(const QString& script)
{
    m_view->runJavaScript(script);
}

void LinkWindow::setPageVisible(bool visible)
{
    m_view->widget()->setVisible(visible);
}

QUrl LinkWindow::url() const
{
    return m_view->url();
}

bool LinkWindow::eventFilter(QObject* watched, QEvent* event)
{
    // This only observes: the event is passed on, so the widget still closes, and closed is
    // emitted before it has done so. A close from code counts the same as one by the user.
    if (watched == m_window && event->type() == QEvent::Close)
        Q_EMIT closed();
    return QObject::eventFilter(watched, event);
}
