#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QKeyEvent;
class QWheelEvent;
class QWidget;

// A web page in a view, made by the web module. The module is a separate library loaded on first use,
// so that a start that shows no web page maps no web engine. Main thread only.
class WebView {
public:
    enum class Navigation { LinkClicked, Typed, FormSubmitted, BackForward, Reload, Redirect, Other };

    struct Callbacks {
        // Asked before each navigation of the main frame or of a sub-frame; false refuses it. Unset,
        // every navigation is followed.
        std::function<bool(const QUrl& url, Navigation kind, bool mainFrame)> acceptNavigation;
        // A page asked for a new window (a link with a target, window.open); none is ever made.
        std::function<void(const QUrl& url)> newWindowRequested;
        std::function<void()> loadStarted;
        std::function<void(bool ok)> loadFinished;
        // A key pressed in the page; true when it was taken and the page must not see it.
        std::function<bool(QKeyEvent* event)> keyPressed;
        // A wheel or touchpad scroll over the page; true when it was taken and the page must not see it.
        std::function<bool(QWheelEvent* event)> wheel;
        // The process that draws the page ended before its time (it crashed, was killed or ran out of
        // memory); `reason` says which, in words. The view shows nothing until the next load.
        std::function<void(const QString& reason)> renderProcessEnded;
    };

    virtual ~WebView() = default;

    // The view, for placing into a window; owned by this object.
    virtual QWidget* widget() = 0;
    virtual void setCallbacks(Callbacks callbacks) = 0;
    virtual void load(const QUrl& url) = 0;
    virtual QUrl url() const = 0;
    // Runs script in the main frame; `result` gets its value.
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> result = {}) = 0;
    // While the main frame shows one of `pages` (compared without fragment), its script finds
    // window.<name> holding exactly `methods`, each calling the slot of that name on `object` with no
    // argument and no answer. Sub-frames and other pages get nothing.
    virtual void exposeObject(const QString& name, QObject* object, const QStringList& methods,
                              const QList<QUrl>& pages) = 0;
    virtual QPointF scrollPosition() const = 0;
    // The main frame's text, as the page shows it.
    virtual void toPlainText(std::function<void(const QString&)> result) = 0;
};

// The module's one entry: it makes views.
class WebModule {
public:
    virtual ~WebModule() = default;
    virtual std::unique_ptr<WebView> createView() = 0;
};

#define QuorvaneWebModule_iid "org.quorvane.WebModule/1.0"
Q_DECLARE_INTERFACE(WebModule, QuorvaneWebModule_iid)

namespace WebViews {
// The module, loaded on the first call; null (logged) when it can't be loaded.
WebModule* module();
// What a view shows: the program's own local pages, or pages from the web.
enum class Pages { Own, Web };
// A view made by the module; null when the module can't be loaded, or for pages from the web while
// webPagesRefusal() gives a reason. As root the web engine can't run with its sandbox: it is started
// without it then.
std::unique_ptr<WebView> createView(Pages pages);
// The environment variables the program set in its own environment for the web engine (its sandbox
// turned off as root), which the programs it starts must not inherit.
QStringList variablesSetForTheEngine();
// Why pages from the web are not shown, in words; empty when they are. As root the engine runs without
// its sandbox, which only the program's own pages may do; a person who started the program with
// QTWEBENGINE_DISABLE_SANDBOX set chose that for every page.
QString webPagesRefusal();
// Whether the module is loaded in this process.
bool isLoaded();
// The module's file name, found beside the executables' "lib" folder or in the installed one.
QString modulePath();
// Logs and tells the user that `window` ("The welcome window") could not be shown, and why; the
// program goes on without it.
void showFailure(const QString& window, const QString& reason);
// The reason given when the web module can't be loaded.
inline const QString NotLoadedReason = QStringLiteral(
    "The web engine that shows it could not be started. Quorvane goes on without it; the log says more.");
} // namespace WebViews
