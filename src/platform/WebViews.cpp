#include "WebView.h"

#include "Alert.h"
#include "LoadableModules.h"
#include "Log.h"

#include <unistd.h>

namespace {
const QString ModuleFile = QStringLiteral("quorvane-web.so");

// The web engine ends the whole process when it is started as root with its sandbox, which does
// not run for root: it is started without it then.
void prepareEngine()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    if (geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    Log::info(QStringLiteral("Running as root: the web engine is started without its sandbox, which it refuses "
                             "to use for root"));
}
} // namespace

namespace WebViews {

QString modulePath()
{
    return LoadableModules::path(ModuleFile);
}

WebModule* module()
{
    prepareEngine();
    return qobject_cast<WebModule*>(LoadableModules::instance(ModuleFile));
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
