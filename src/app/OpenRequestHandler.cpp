#include "OpenRequestHandler.h"

#include "Alert.h"
#include "Catalogue.h"
#include "Log.h"

#include <QFileInfo>

void OpenRequestHandler::handleURLEvent(const QString& url)
{
    // Only a name the catalogue could hold goes further: nothing else of the address reaches a path
    // or a request.
    const std::optional<QString> name = Catalogue::escapedNameFromURL(url);
    if (!name) {
        Log::warning(QStringLiteral("handleURLEvent received an invalid URL: %1").arg(url));
        return;
    }
    if (m_hooks.downloadAction)
        m_hooks.downloadAction(*name);
}

bool OpenRequestHandler::openFile(const QString& path)
{
    openFiles({path});
    return true;
}

void OpenRequestHandler::openFiles(const QStringList& paths)
{
    QStringList actions;
    QStringList missing;
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path))
            missing << path;
        else if (documentKind(path) == DocumentKind::Other)
            Log::info(QStringLiteral("Not an action script or bundle, ignored: %1").arg(path));
        else
            actions << path;
    }
    if (!missing.isEmpty())
        reportMissingFiles(missing);
    // Nothing to install makes no batch, so no summary of an empty install is shown.
    if (!actions.isEmpty() && m_hooks.addActionBundlesOrScripts)
        m_hooks.addActionBundlesOrScripts(actions);
}

void OpenRequestHandler::reportMissingFiles(const QStringList& paths)
{
    Log::warning(QStringLiteral("%1 opened files do not exist, ignored").arg(paths.size()));
    QStringList named = paths.first(qMin(paths.size(), MissingFilesNamed));
    if (paths.size() > MissingFilesNamed)
        named << QStringLiteral("and %1 more").arg(paths.size() - MissingFilesNamed);
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.title = paths.size() == 1 ? QStringLiteral("The file to open could not be found.")
                                    : QStringLiteral("%1 files to open could not be found.").arg(paths.size());
    alert.text = named.join(QLatin1Char('\n'));
    alert.run();
}

void OpenRequestHandler::handleLaunchArguments(const LaunchArguments& arguments)
{
    for (const LaunchArguments::Item& item : arguments.items()) {
        if (item.kind == LaunchArguments::Kind::Url)
            handleURLEvent(item.value);
        else if (item.kind == LaunchArguments::Kind::ToggleGrid && m_hooks.toggleGrid)
            m_hooks.toggleGrid();
    }
    const QStringList files = arguments.files();
    if (!files.isEmpty())
        openFiles(files);
}

OpenRequestHandler::DocumentKind OpenRequestHandler::documentKind(const QString& path)
{
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    if (extension == QLatin1String("quorvane") && !info.isDir())
        return DocumentKind::Script;
    if (extension == QLatin1String("qvbundle"))
        return info.isDir() ? DocumentKind::Bundle : DocumentKind::ZippedBundle;
    return DocumentKind::Other;
}
