#include "WebView.h"

#include "Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>

namespace {
QPluginLoader* g_loader = nullptr;
WebModule* g_module = nullptr;
} // namespace

namespace WebViews {

QString modulePath()
{
    const QString bin = QCoreApplication::applicationDirPath();
    // The build tree keeps it in lib/ beside bin/; an installed program in lib/quorvane/.
    for (const QString& candidate :
         {bin + QStringLiteral("/../lib/quorvane-web.so"), bin + QStringLiteral("/../lib/quorvane/quorvane-web.so")}) {
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    }
    return QString();
}

WebModule* module()
{
    if (g_module)
        return g_module;
    const QString path = modulePath();
    if (path.isEmpty()) {
        Log::error(
            QStringLiteral("The web module was not found beside %1").arg(QCoreApplication::applicationDirPath()));
        return nullptr;
    }
    // Kept for the life of the process: views and the engine's threads live on.
    g_loader = new QPluginLoader(path);
    g_module = qobject_cast<WebModule*>(g_loader->instance());
    if (!g_module)
        Log::error(QStringLiteral("The web module %1 could not be loaded: %2").arg(path, g_loader->errorString()));
    return g_module;
}

bool isLoaded()
{
    return g_module != nullptr;
}

} // namespace WebViews
