#include "WebView.h"

#include "Alert.h"
#include "LoadableModules.h"
#include "Log.h"

#include <unistd.h>

namespace {
const QString ModuleFile = QStringLiteral("quorvane-web.so");
const char* const DisableSandbox = "QTWEBENGINE_DISABLE_SANDBOX";

bool engineStarted = false;
// Set by the program for its own web engine, not by the person who started it.
bool disableSandboxSetHere = false;

// As root the engine runs without its sandbox; unless the person chose that, only the program's own pages
// may be shown then.
bool rootWithSandboxWanted()
{
    return geteuid() == 0 && (disableSandboxSetHere || !qEnvironmentVariableIsSet(DisableSandbox));
}
} // namespace

namespace WebViews {

QString modulePath()
{
    return LoadableModules::path(ModuleFile);
}

WebModule* module()
{
    return qobject_cast<WebModule*>(LoadableModules::instance(ModuleFile));
}

QString webPagesRefusal()
{
    if (!rootWithSandboxWanted())
        return QString();
    return QStringLiteral("Quorvane runs as root here. As root the web engine can't use its sandbox, which keeps "
                          "a page from the web away from this account's files, so Quorvane shows no page from the "
                          "web. Sign in as a normal user and start Quorvane there to sign in to the service.");
}

std::unique_ptr<WebView> createView(Pages pages)
{
    if (pages == Pages::Web && !webPagesRefusal().isEmpty()) {
        Log::warning(QStringLiteral("A page from the web was not shown: the program runs as root"));
        return nullptr;
    }
    WebModule* loaded = module();
    if (!loaded)
        return nullptr;
    // A root process that starts the web engine with its sandbox is ended by it. The engine's helper
    // processes, started later, read the variable too: it stays for the life of the process.
    if (!engineStarted && rootWithSandboxWanted()) {
        qputenv(DisableSandbox, "1");
        disableSandboxSetHere = true;
        Log::info(QStringLiteral("Running as root: the web engine is started without its sandbox, which it "
                                 "refuses to use for root; it shows only the program's own pages"));
    }
    engineStarted = true;
    return loaded->createView();
}

QStringList variablesSetForTheEngine()
{
    return disableSandboxSetHere ? QStringList{QString::fromLatin1(DisableSandbox)} : QStringList();
}

bool isLoaded()
{
    return LoadableModules::isLoaded(ModuleFile);
}

void showFailure(const QString& window, const QString& reason)
{
    Log::error(QStringLiteral("%1 could not be shown: %2").arg(window, reason));
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.title = QStringLiteral("%1 could not be shown.").arg(window);
    alert.text = reason;
    alert.run();
}

} // namespace WebViews
