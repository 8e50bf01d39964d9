/*
 * Shows web pages through Qt WebEngine behind the WebView interface. The module hands out views,
 * each with its own profile and page, and turns the engine's signals, navigation requests and
 * input events into calls on the view's one set of callbacks. An exposed object is reached in
 * steps: a page's call becomes a DOM event, a script in a separate world hears it and calls the
 * bridge over the web channel, and the bridge queues the slot. The channel is attached and
 * detached as the main frame's address changes.
 */
#include "WebView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QFile>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace {

// The page's calls reach the program as DOM events: the page's own world sees only the object with
// the named methods, and the channel lives in a world of its own that the page's scripts can't reach.
const QString EventPrefix = QStringLiteral("quorvane-bridge-call-");

// Both the allowed pages and the address shown pass through here before they are compared, so a
// jump from help.html to help.html#top stays on the same page.
QUrl withoutFragment(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

WebView::Navigation navigationKind(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return WebView::Navigation::LinkClicked;
    case QWebEnginePage::NavigationTypeTyped:
        return WebView::Navigation::Typed;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return WebView::Navigation::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return WebView::Navigation::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return WebView::Navigation::Reload;
    case QWebEnginePage::NavigationTypeRedirect:
        return WebView::Navigation::Redirect;
    default:
        return WebView::Navigation::Other;
    }
}

QString jsString(const QString& text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c.unicode() < 0x20 || c == QChar(0x2028) || c == QChar(0x2029))
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted + QLatin1Char('"');
}

QString terminationReason(QWebEnginePage::RenderProcessTerminationStatus status, int code)
{
    switch (status) {
    case QWebEnginePage::AbnormalTerminationStatus:
        return QStringLiteral("The web engine's page process ended with exit code %1.").arg(code);
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("The web engine's page process crashed.");
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("The web engine's page process was killed.");
    default:
        return QStringLiteral("The web engine's page process ended.");
    }
}

// What the channel publishes: one call by name, checked against the allowed names and the page shown.
class Bridge : public QObject {
    Q_OBJECT
public:
    Bridge(QObject* target, QStringList methods, std::function<bool()> pageAllowed, QObject* parent)
        : QObject(parent), m_target(target), m_methods(std::move(methods)), m_pageAllowed(std::move(pageAllowed))
    {
    }

    // The page's address is checked at each call, since a call may arrive when the main frame has
    // already moved on. With a deleted target the call does nothing. The slot is queued, so it
    // runs from the target's event loop after the channel's own handling has returned; it must be
    // invokable without arguments.
    Q_INVOKABLE void call(const QString& method)
    {
        if (m_target && m_methods.contains(method) && m_pageAllowed())
            QMetaObject::invokeMethod(m_target, method.toUtf8().constData(), Qt::QueuedConnection);
    }

private:
    QPointer<QObject> m_target;
    QStringList m_methods;
    std::function<bool()> m_pageAllowed;
};

// `callbacks` points into the owning EngineView, which outlives the page. While it or its function
// is unset, navigation is accepted.
class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
    WebView::Callbacks* callbacks = nullptr;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (!callbacks || !callbacks->acceptNavigation)
            return true;
        return callbacks->acceptNavigation(url, navigationKind(type), isMainFrame);
    }
};

class EngineView : public QObject, public WebView {
public:
    EngineView()
    {
        // Nothing is kept on disk: no cookies, cache or storage between runs.
        m_profile = new QWebEngineProfile(this);
        m_view = new QWebEngineView;
        m_page = new Page(m_profile, m_view);
        m_page->callbacks = &m_callbacks;
        m_view->setPage(m_page);
        QWebEngineSettings* settings = m_page->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        // The render widget that receives the wheel comes and goes with the page.
        m_view->installEventFilter(this);
        // These handlers look into m_callbacks when a signal comes, so setCallbacks can be called
        // after the view is built, or again later.
        connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
            if (m_callbacks.loadStarted)
                m_callbacks.loadStarted();
        });
        connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (m_callbacks.loadFinished)
                m_callbacks.loadFinished(ok);
        });
        connect(m_page, &QWebEnginePage::urlChanged, this, [this] { updateChannel(); });
        connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                    if (status != QWebEnginePage::NormalTerminationStatus && m_callbacks.renderProcessEnded)
                        m_callbacks.renderProcessEnded(terminationReason(status, code));
                });
        // Only the address is passed on; the request is given no page to open in, so no window
        // results.
        connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            if (m_callbacks.newWindowRequested)
                m_callbacks.newWindowRequested(request.requestedUrl());
        });
    }

    ~EngineView() override
    {
        // The page goes before its profile.
        m_view->removeEventFilter(this);
        // Frees the page too, as the view's child, while m_callbacks, which it points to, still
        // exists. The profile is a child of this object and goes after this body, in QObject's
        // destructor.
        delete m_view;
    }

    QWidget* widget() override { return m_view; }
    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }
    void load(const QUrl& url) override { m_page->load(url); }
    QUrl url() const override { return m_page->url(); }
    QPointF scrollPosition() const override { return m_page->scrollPosition(); }
    // The text comes later, through `result`, which is called without a check and so must not be
    // empty.
    void toPlainText(std::function<void(const QString&)> result) override
    {
        m_page->toPlainText([result](const QString& text) { result(text); });
    }

    void runJavaScript(const QString& script, std::function<void(const QVariant&)> result) override
    {
        if (result)
            m_page->runJavaScript(script, QWebEngineScript::MainWorld,
                                  [result](const QVariant& value) { result(value); });
        else
            m_page->runJavaScript(script, QWebEngineScript::MainWorld);
    }

    // To be called before load: the scripts are put in when a document is created, so a page
    // already shown gets them only when it is loaded anew.
    void exposeObject(const QString& name, QObject* object, const QStringList& methods,
                      const QList<QUrl>& pages) override
    {
        for (const QUrl& page : pages)
            m_pages << withoutFragment(page);
        m_channel = new QWebChannel(this);
        m_channel->registerObject(QStringLiteral("bridge"),
                                  new Bridge(
                                      object, methods, [this] { return showsAllowedPage(); }, m_channel));

        // For a method `close`, `calls` gets a function that fires the event
        // "quorvane-bridge-call-close", and `listeners` gets a listener for that event which
        // passes the plain name to the bridge. Both must build the event name alike, or calls go
        // unheard.
        QString calls;
        QString listeners;
        for (const QString& method : methods) {
            calls += QStringLiteral("%1: function () { document.dispatchEvent(new Event(%2)); },")
                         .arg(jsString(method), jsString(EventPrefix + method));
            listeners += QStringLiteral("listen(%1, %2);").arg(jsString(EventPrefix + method), jsString(method));
        }
        QWebEngineScript pageSide;
        pageSide.setName(QStringLiteral("quorvane-object"));
        // Runs before the page's own scripts, which then find the finished object and can neither
        // replace it nor change its functions.
        pageSide.setInjectionPoint(QWebEngineScript::DocumentCreation);
        pageSide.setWorldId(QWebEngineScript::MainWorld);
        pageSide.setRunsOnSubFrames(false);
        pageSide.setSourceCode(
            QStringLiteral("(function () { Object.defineProperty(window, %1, { value: Object.freeze({ %2 }), "
                           "writable: false, configurable: false }); })();")
                .arg(jsString(name), calls));

        // The library defines QWebChannel, so it comes first in the source. The listeners are
        // filled into the literal alone, which leaves percent signs in the library untouched.
        QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        library.open(QIODevice::ReadOnly);
        QWebEngineScript channelSide;
        channelSide.setName(QStringLiteral("quorvane-channel"));
        channelSide.setInjectionPoint(QWebEngineScript::DocumentCreation);
        channelSide.setWorldId(QWebEngineScript::ApplicationWorld);
        channelSide.setRunsOnSubFrames(false);
        // Calls made before the channel is up wait for it.
        channelSide.setSourceCode(QString::fromUtf8(library.readAll()) +
                                  QStringLiteral("\n(function () { var bridge = null; var waiting = [];"
                                                 "function listen(type, method) { document.addEventListener(type, "
                                                 "function () { if (bridge) bridge.call(method); else "
                                                 "waiting.push(method); }); }"
                                                 "%1"
                                                 "new QWebChannel(qt.webChannelTransport, function (channel) {"
                                                 " bridge = channel.objects.bridge;"
                                                 " waiting.forEach(function (m) { bridge.call(m); }); waiting = []; });"
                                                 "})();")
                                      .arg(listeners));
        m_page->scripts().insert(pageSide);
        m_page->scripts().insert(channelSide);
        // Attached before an address is known, so that the transport is there for the first
        // document; updateChannel takes it away on other pages.
        m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The child may still be under construction when this event comes, so only isWidgetType is
        // asked of it.
        if (watched == m_view && event->type() == QEvent::ChildAdded) {
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                child->installEventFilter(this);
        } else if (watched != m_view && event->type() == QEvent::Wheel && m_callbacks.wheel) {
            // An event the child leaves unaccepted goes on to the view, so the view itself is left
            // out to keep it from being handled twice. Returning true stops the event before the
            // page gets it.
            return m_callbacks.wheel(static_cast<QWheelEvent*>(event));
        } else if (watched != m_view && event->type() == QEvent::KeyPress && m_callbacks.keyPressed) {
            return m_callbacks.keyPressed(static_cast<QKeyEvent*>(event));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool showsAllowedPage() const { return m_pages.contains(withoutFragment(m_page->url())); }

    // The channel lives only while the main frame shows an allowed page.
    void updateChannel()
    {
        if (!m_channel)
            return;
        // An empty address means nothing is loaded yet, and the channel stays for the page to
        // come. The bridge asks showsAllowedPage alone, so a call is still refused then unless the
        // list holds an empty address.
        const bool allowed = m_page->url().isEmpty() || showsAllowedPage();
        if (allowed && m_page->webChannel() != m_channel)
            m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
        else if (!allowed && m_page->webChannel())
            m_page->setWebChannel(nullptr, QWebEngineScript::ApplicationWorld);
    }

    Callbacks m_callbacks;
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_view = nullptr;
    Page* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    QList<QUrl> m_pages;
};

} // namespace

// Creating the plug-in object runs the constructor before createView can be called, so the shared
// context is there when an EngineView makes its profile.
class WebEngineModule : public QObject, public WebModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QuorvaneWebModule_iid)
    Q_INTERFACES(WebModule)
public:
    WebEngineModule()
    {
        // The program makes no shared OpenGL context at start (that would map the OpenGL driver into
        // every start); the web engine's first profile needs one, so it is made now.
        if (!QOpenGLContext::globalShareContext())
            QtWebEngineQuick::initialize();
    }
    // Each view makes its own profile, so two views share no cookies or cache.
    std::unique_ptr<WebView> createView() override { return std::make_unique<EngineView>(); }
};

#include "WebEngineModule.moc"
