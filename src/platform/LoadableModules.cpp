#include "LoadableModules.h"

#include "Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QPluginLoader>

namespace {
// A null entry: tried and failed.
QHash<QString, QObject*>& loaded()
{
    static QHash<QString, QObject*> modules;
    return modules;
}
} // namespace

namespace LoadableModules {

QString path(const QString& fileName)
{
    const QString bin = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {bin + QStringLiteral("/../lib/") + fileName, bin + QStringLiteral("/../lib/quorvane/") + fileName}) {
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    }
    return QString();
}

QObject* instance(const QString& fileName)
{
    auto it = loaded().constFind(fileName);
    if (it != loaded().constEnd())
        return *it;
    QObject* root = nullptr;
    const QString file = path(fileName);
    if (file.isEmpty()) {
        Log::error(QStringLiteral("The module %1 was not found beside %2")
                       .arg(fileName, QCoreApplication::applicationDirPath()));
    } else {
        // Never unloaded: objects made by the module, and its threads, live on. The loaders are kept
        // past the program's end, where the leak checker sees them.
        static auto* const loaders = new QList<QPluginLoader*>;
        auto* loader = new QPluginLoader(file);
        loaders->append(loader);
        root = loader->instance();
        if (!root)
            Log::error(QStringLiteral("The module %1 could not be loaded: %2").arg(file, loader->errorString()));
    }
    loaded().insert(fileName, root);
    return root;
}

bool isLoaded(const QString& fileName)
{
    return loaded().value(fileName) != nullptr;
}

} // namespace LoadableModules
