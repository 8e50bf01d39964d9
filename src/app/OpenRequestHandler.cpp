#include "OpenRequestHandler.h"

#include "Alert.h"
#include "Catalogue.h"
#include "Log.h"
#include "Scheduler.h"
#include "UndecodableNames.h"
#include "VisibleNames.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

void OpenRequestHandler::handleURLEvent(const QString& url)
{
    // Only a name the catalogue could hold goes further: nothing else of the address reaches a path
    // or a request.
    const std::optional<QString> name = Catalogue::escapedNameFromURL(url);
    if (!name) {
        Log::warning(QStringLiteral("handleURLEvent received an invalid URL: %1").arg(url));
        tellUnusableLink(url);
        return;
    }
    if (m_hooks.downloadAction)
        m_hooks.downloadAction(*name);
}

void OpenRequestHandler::tellUnusableLink(const QString& url)
{
    // Once per link: a page that hands the same address over again and again gets one alert.
    if (m_toldLinks.contains(url))
        return;
    m_toldLinks.insert(url);
    // Shown as names are shown, and a long link only in part.
    constexpr qsizetype Shown = 200;
    QString shown = VisibleNames::oneLine(url.first(qMin(url.size(), Shown)));
    if (url.size() > Shown)
        shown += QChar(0x2026);
    Alert::inform(QStringLiteral("The link can't be used"),
                  QStringLiteral("Quorvane was handed the link \"%1\", which names no action of the catalogue, "
                                 "so nothing was downloaded.")
                      .arg(shown));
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
    QStringList unreadable;
    for (const QString& path : paths) {
        const std::optional<QByteArray> bytes = UndecodableNames::pathOfAddress(path);
        // Shown in an alert: a name's own line breaks and direction controls show as what they are.
        const QString shown = VisibleNames::oneLine(bytes ? UndecodableNames::displayPath(*bytes) : path);
        struct stat st;
        if (bytes ? ::lstat(bytes->constData(), &st) != 0 : !QFileInfo::exists(path)) {
            missing << shown;
        } else if (documentKind(shown) == DocumentKind::Other) {
            Log::info(QStringLiteral("Not an action script or bundle, ignored: %1").arg(shown));
        } else if (!bytes) {
            actions << path;
        } else {
            // A name that is not valid text is installed from a copy under a name that is.
            QString error;
            const QString copy = UndecodableNames::readableCopy(*bytes, &error);
            if (copy.isNull()) {
                Log::error(QStringLiteral("Could not copy %1 to install it: %2").arg(shown, error));
                unreadable << QStringLiteral("%1: %2").arg(shown, error);
            } else {
                actions << copy;
            }
        }
    }
    if (!missing.isEmpty()) {
        Log::warning(QStringLiteral("%1 opened files do not exist, ignored").arg(missing.size()));
        reportMissingFiles(missing);
    }
    if (!unreadable.isEmpty())
        reportFiles(unreadable, QStringLiteral("The file to open could not be read."),
                    QStringLiteral("%1 files to open could not be read."));
    // Nothing to install makes no batch, so no summary of an empty install is shown.
    if (!actions.isEmpty() && m_hooks.addActionBundlesOrScripts)
        m_hooks.addActionBundlesOrScripts(actions);
}

QStringList OpenRequestHandler::withoutUndecodableNames(const QStringList& files)
{
    QStringList usable;
    QStringList refused;
    for (const QString& file : files) {
        if (const std::optional<QByteArray> bytes = UndecodableNames::pathOfAddress(file)) {
            const QString shown = VisibleNames::oneLine(UndecodableNames::displayPath(*bytes));
            Log::warning(QStringLiteral("No action runs on a file whose name is not valid text: %1").arg(shown));
            refused << shown;
        } else {
            usable << file;
        }
    }
    // Told once the request that named them has had its answer: the sender waits for it.
    if (!refused.isEmpty()) {
        Scheduler::shared().callAfter(0, [refused] {
            reportFiles(refused, QStringLiteral("The file's name is not valid text, so no action can run on it."),
                        QStringLiteral("The names of %1 files are not valid text, so no action can run on them."));
        });
    }
    return usable;
}

void OpenRequestHandler::tellMissingFiles(const QStringList& paths)
{
    QStringList shown;
    for (const QString& path : paths)
        shown << VisibleNames::oneLine(path);
    Scheduler::shared().callAfter(0, [shown] { reportMissingFiles(shown); });
}

void OpenRequestHandler::reportMissingFiles(const QStringList& shown)
{
    reportFiles(shown, QStringLiteral("The file to open could not be found."),
                QStringLiteral("%1 files to open could not be found."));
}

void OpenRequestHandler::reportFiles(const QStringList& lines, const QString& titleForOne, const QString& titleForMany)
{
    QStringList named = lines.first(qMin(lines.size(), MissingFilesNamed));
    if (lines.size() > MissingFilesNamed)
        named << QStringLiteral("and %1 more").arg(lines.size() - MissingFilesNamed);
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.title = lines.size() == 1 ? titleForOne : titleForMany.arg(lines.size());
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
