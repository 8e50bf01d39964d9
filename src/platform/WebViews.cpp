#include "WebView.h"

#include "LoadableModules.h"

namespace {
const QString ModuleFile = QStringLiteral("quorvane-web.so");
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

bool isLoaded()
{
    return LoadableModules::isLoaded(ModuleFile);
}

} // namespace WebViews
