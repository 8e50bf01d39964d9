/*
 * Shows a local welcome or updates page in a web view and lets that page decide when the window
 * appears. showSplashScreen builds the window if there is none, picks the page and loads it; the
 * page then calls flexSliderReady, which carries out a waiting slide jump and makes the window
 * visible. The flags for the slide jump and the updates page are one-time requests: they must be
 * set before the load and are cleared once served. Closing only hides the window, so a later
 * showing can use it and its view again.
 */
#include "SplashScreenController.h"

#include "ActionLibraryHooks.h"
#include "BundleLocator.h"
#include "EventsHandlerHooks.h"
#include "Log.h"
#include "ProgramWindows.h"
#include "Scheduler.h"
#include "SettingAddress.h"
#include "UserDefaults.h"
#include "WebView.h"
#include "WindowLevel.h"
#include "Workspace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

namespace {
QUrl pageUrl(const QString& relative)
{
    // The two parts are joined as they are, so the relative path must begin with a slash.
    return QUrl::fromLocalFile(BundleLocator::resourcesPath() + relative);
}

SwipeableWebView::Phase swipePhase(Qt::ScrollPhase phase)
{
    switch (phase) {
    case Qt::ScrollBegin:
        return SwipeableWebView::Phase::Began;
    case Qt::ScrollUpdate:
        return SwipeableWebView::Phase::Changed;
    case Qt::ScrollEnd:
        return SwipeableWebView::Phase::Ended;
    // Momentum events and wheels without phases end here, so the glide after the fingers lift adds
    // nothing to a swipe.
    default:
        return SwipeableWebView::Phase::None;
    }
}

const QString WelcomeWindowName = QStringLiteral("The welcome window");

bool opensInBrowser(const QUrl& url)
{
    // An empty URL has an empty scheme and is refused, which twitterFollow relies on when no
    // profile is set.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

// The welcome window; its closing stops the page's videos.
class SplashWindow : public QWidget {
public:
    std::function<void()> willClose;

protected:
    void hideEvent(QHideEvent* event) override
    {
        // The hide event follows close() as well as hide(), so both ways of dismissing the window
        // stop the videos.
        if (willClose)
            willClose();
        QWidget::hideEvent(event);
    }
};
} // namespace

SplashScreenController& SplashScreenController::sharedSplashScreenController()
{
    // Made on first use and never deleted, so its destructor doesn't run at program exit.
    static auto* controller = new SplashScreenController;
    return *controller;
}

void SplashScreenController::connectHooks()
{
    EventsHandlerHooks::shared().gotoWelcomeSlide = [](int slide) { sharedSplashScreenController().gotoSlide(slide); };
}

SplashScreenController::SplashScreenController() : m_defaults(UserDefaults::standard())
{
    m_swipes.goBack = [this] { goBack(); };
    m_swipes.goForward = [this] { goForward(); };
}

SplashScreenController::~SplashScreenController()
{
    // The view goes with the window that holds it.
    if (m_webView)
        m_webView->widget()->setParent(nullptr);
    // The view's widget was detached above, so deleting the window doesn't delete it as a child
    // while m_webView still refers to it.
    delete m_window;
}

QUrl SplashScreenController::welcomePage()
{
    return pageUrl(QStringLiteral("/Splash/splash.html"));
}

QUrl SplashScreenController::updatesPage()
{
    return pageUrl(QStringLiteral("/Splash/splash-updates.html"));
}

bool SplashScreenController::makeWindow()
{
    if (m_window)
        return true;
    m_webView = WebViews::createView(WebViews::Pages::Own);
    // No window has been made at this point, so the next showing tries again from the start.
    if (!m_webView)
        return false;
    auto* window = new SplashWindow;
    window->setWindowTitle(tr("Welcome to Quorvane"));
    window->setObjectName(QStringLiteral("SplashScreen"));
    window->willClose = [this] { windowWillClose(); };
    ProgramWindows::mark(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* view = m_webView->widget();
    // No context menu, nothing dropped on the page or dragged out of it.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setAcceptDrops(false);
    layout->addWidget(view);
    m_window = window;

    WebView::Callbacks callbacks;
    callbacks.acceptNavigation = [](const QUrl& url, WebView::Navigation kind, bool mainFrame) {
        // The fragment is dropped, so a jump to an anchor within one of the two pages still counts
        // as that page.
        const QUrl page = url.adjusted(QUrl::RemoveFragment);
        if (mainFrame && (page == welcomePage() || page == updatesPage()))
            return true;
        // A clicked web link goes to the browser, and the refusal below keeps the view on its own
        // page.
        if (kind == WebView::Navigation::LinkClicked && mainFrame && opensInBrowser(url))
            Workspace::openURL(url);
        return false;
    };
    callbacks.newWindowRequested = [](const QUrl& url) {
        if (opensInBrowser(url))
            Workspace::openURL(url);
    };
    callbacks.wheel = [this](QWheelEvent* event) {
        // A wheel that reports only angle steps has no pixel delta; it counts as no movement and
        // can't turn a slide.
        const QPointF delta = event->pixelDelta().isNull() ? QPointF() : QPointF(event->pixelDelta());
        return m_swipes.scrollWheel(swipePhase(event->phase()), delta, m_webView->scrollPosition().x(),
                                    m_webView->widget()->width());
    };
    // The page is gone: the window closes and says why once the web engine's signal has returned;
    // the next showing loads the page again.
    callbacks.renderProcessEnded = [this](const QString& reason) {
        if (m_window)
            m_window->hide();
        QMetaObject::invokeMethod(
            this, [reason] { WebViews::showFailure(WelcomeWindowName, reason); }, Qt::QueuedConnection);
    };
    m_webView->setCallbacks(std::move(callbacks));
    // The slots are named as text, so renaming one in the class means changing it here and in the
    // page's script.
    m_webView->exposeObject(QStringLiteral("AppController"), this,
                            {QStringLiteral("flexSliderReady"), QStringLiteral("joinMailingList"),
                             QStringLiteral("twitterFollow"), QStringLiteral("closeSplash")},
                            {welcomePage(), updatesPage()});
    return true;
}

void SplashScreenController::showSplashScreen()
{
    // The window stays hidden until the page says it is ready: without a compositor X11 shows a
    // transparent window all the same.
    if (!makeWindow()) {
        WebViews::showFailure(WelcomeWindowName, WebViews::NotLoadedReason);
        return;
    }
    int height = WelcomeHeight;
    QUrl page = welcomePage();
    if (m_specialUpdateSplash) {
        height = UpdatesHeight;
        page = updatesPage();
        // Used up here, so the showing after this one brings the welcome page again.
        m_specialUpdateSplash = false;
    } else {
        // Whoever sees the welcome page isn't shown the updates page for this version later.
        markSpecialUpdatesSeen();
    }
    // A window already on screen keeps its present width; a hidden one starts at WindowWidth
    // again.
    m_window->resize(m_window->isVisible() ? m_window->width() : WindowWidth, height);
    m_webView->load(page);
}

void SplashScreenController::makeWindowVisible()
{
    if (!m_window)
        return;
    // Centred only when it was hidden, so a window the user has moved stays put. On a free area of
    // 1920 by 1040 at the origin, the centre (959, 519) puts a 760 by 628 window at (579, 205).
    if (!m_window->isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            m_window->move(screen->availableGeometry().center() -
                           QPoint(m_window->width() / 2, m_window->height() / 2));
    }
    WindowLevel::set(m_window, WindowLevel::ProgramWindow);
    ActionLibraryHooks::shared().activate();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SplashScreenController::flexSliderReady()
{
    // A button whose address is not set is not shown at all.
    QStringList shown;
    if (!SettingAddress::webPage(MailingListServerKey).isEmpty())
        shown << QStringLiteral("'mailing-list'");
    if (!SettingAddress::webPage(SocialProfileURLKey).isEmpty())
        shown << QStringLiteral("'follow'");
    // With both addresses set the script is showItems(['mailing-list','follow']).
    if (!shown.isEmpty())
        callJSFunction(QStringLiteral("showItems([%1])").arg(shown.join(QLatin1Char(','))));
    if (m_gotoSlide) {
        callJSFunction(QStringLiteral("gotoSlideWithoutAnimation(%1)").arg(m_wantedSlide));
        // The script is only handed over here and runs on its own time, so the window waits a
        // moment for the jump to happen out of sight.
        Scheduler::shared().callAfter(
            SlideJumpDelay, [this] { makeWindowVisible(); }, this);
        // Cleared so that a later load of the page opens without a jump.
        m_gotoSlide = false;
        return;
    }
    makeWindowVisible();
}

void SplashScreenController::gotoSlide(int slide)
{
    if (m_window)
        m_window->close();
    // Both members must be set before the page loads, since flexSliderReady reads them when the
    // page reports back.
    m_gotoSlide = true;
    m_wantedSlide = slide;
    showSplashScreen();
}

void SplashScreenController::goBack()
{
    callJSFunction(QStringLiteral("$('.flexslider').flexslider('prev')"));
}

void SplashScreenController::goForward()
{
    callJSFunction(QStringLiteral("$('.flexslider').flexslider('next')"));
}

void SplashScreenController::showSpecialUpdateSplashIfRequired()
{
    if (m_defaults.dictionaryForKey(ShownUpdatesKey).contains(UpdatesVersion))
        return;
    m_specialUpdateSplash = true;
    showSplashScreen();
    // showSplashScreen marks the version only when it shows the welcome page, so the updates page
    // is marked here.
    markSpecialUpdatesSeen();
}

void SplashScreenController::markSpecialUpdatesSeen()
{
    // Replaces the whole dictionary, so only the current version stays in it.
    m_defaults.setObject(QVariantMap{{UpdatesVersion, true}}, ShownUpdatesKey);
    m_defaults.synchronize();
}

void SplashScreenController::callJSFunction(const QString& script)
{
    if (m_webView)
        m_webView->runJavaScript(script);
}

void SplashScreenController::windowWillClose()
{
    callJSFunction(QStringLiteral("stopVideos()"));
}

QUrl SplashScreenController::mailingListURL(const QString& email)
{
    const UserDefaults& defaults = UserDefaults::standard();
    const QUrl server = SettingAddress::webPage(MailingListServerKey);
    bool blank = email.isEmpty();
    // Despite its name, the flag also becomes true for a space or control character anywhere in
    // the address, not just for an empty one.
    for (const QChar c : email)
        blank = blank || c.isSpace() || c.category() == QChar::Other_Control;
    if (!server.isValid() || server.host().isEmpty() || blank || !email.contains(QLatin1Char('@')))
        return QUrl();
    // Every value percent-encoded: "&", "+" or "=" in the address stay part of it.
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QUrl url = server;
    // Replaces any path that the configured server address carries.
    url.setPath(QStringLiteral("/subscribe/post"));
    // All three values go in with one arg call. With chained calls, the "%2" in an encoded "%2B"
    // would be taken for a place marker and overwritten by the next value.
    url.setQuery(QStringLiteral("u=%1&id=%2&EMAIL=%3")
                     .arg(encoded(defaults.stringForKey(MailingListAccountKey)),
                          encoded(defaults.stringForKey(MailingListIdentifierKey)), encoded(email)),
                 QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

void SplashScreenController::joinMailingList()
{
    if (m_window)
        m_window->close();
    // Closing has only hidden the window, so the page is still loaded and its form can be read.
    if (!m_webView)
        return;
    // Yields an empty string when the form or its field is missing, which mailingListURL turns
    // into an empty URL.
    const QString read = QStringLiteral("(function () { var form = document.getElementById('join-mailing');"
                                        " var field = form && form.elements.namedItem('email');"
                                        " return field && typeof field.value === 'string' ? field.value : ''; })()");
    // The answer arrives later, so the callback captures nothing and doesn't depend on this
    // object.
    m_webView->runJavaScript(read, [](const QVariant& value) {
        const QUrl url = mailingListURL(value.toString());
        if (url.isEmpty())
            Log::info(QStringLiteral("The typed mailing-list address can't be used; nothing was opened."));
        else
            Workspace::openURL(url);
    });
}

void SplashScreenController::twitterFollow()
{
    if (m_window)
        m_window->close();
    const QUrl profile = SettingAddress::webPage(SocialProfileURLKey);
    if (opensInBrowser(profile))
        Workspace::openURL(profile);
}

void SplashScreenController::closeSplash()
{
    if (m_window)
        m_window->close();
}
