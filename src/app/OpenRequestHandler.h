#pragma once

#include "LaunchArguments.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// How the outside world reaches the running program: "quorvane://" addresses install an action of the
// catalogue, opened action scripts and bundles are installed, and "--toggle-grid" opens or closes the
// grid. The downloader, the installer and the grid fill in the hooks.
class OpenRequestHandler {
public:
    struct Hooks {
        // The percent-escaped catalogue name, as the address gave it.
        std::function<void(const QString& escapedActionName)> downloadAction;
        // One batch of action scripts and bundles.
        std::function<void(const QStringList& paths)> addActionBundlesOrScripts;
        std::function<void()> toggleGrid;

        // Each entry with its name, so that a test can check that the program sets every one.
        template <typename Visit> void forEachEntry(Visit&& visit) const
        {
            visit("downloadAction", downloadAction);
            visit("addActionBundlesOrScripts", addActionBundlesOrScripts);
            visit("toggleGrid", toggleGrid);
        }
    };

    enum class DocumentKind { Script, Bundle, ZippedBundle, Other };

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks& hooks() const { return m_hooks; }

    // An address handed to the program. One that names no catalogue action (another scheme, a
    // malformed name) is logged, and the user is told once per link that it can't be used.
    void handleURLEvent(const QString& url);
    // How many missing files the one alert about them names.
    static constexpr qsizetype MissingFilesNamed = 5;

    // Always true: what can't be installed is ignored.
    bool openFile(const QString& path);
    // Files that don't exist are named together in one alert and go no further. A path given as an
    // escaped address (its name is not valid text) is installed from a readable copy.
    void openFiles(const QStringList& paths);
    // The arguments of a launch, in their order; all files go to the installer as one batch.
    void handleLaunchArguments(const LaunchArguments& arguments);

    // The entries that are not escaped addresses of names that are not valid text; those are logged
    // and, once the caller has returned, named in one alert (no action runs on them: it would run on a
    // copy).
    static QStringList withoutUndecodableNames(const QStringList& files);

    // Files of a request from another program (the file manager's "--run-action") that do not exist:
    // named in the alert that names missing opened files, once the request has had its answer (the
    // sender waits for it).
    static void tellMissingFiles(const QStringList& paths);

    // ".quorvane" files are scripts; ".qvbundle" folders are bundles and ".qvbundle" files zipped ones.
    static DocumentKind documentKind(const QString& path);

    static inline const QString UrlScheme = QStringLiteral("quorvane://");

private:
    // One alert for a list of files: the first few named, then how many more.
    static void reportFiles(const QStringList& lines, const QString& titleForOne, const QString& titleForMany);
    // `shown`: the names as VisibleNames shows them.
    static void reportMissingFiles(const QStringList& shown);
    void tellUnusableLink(const QString& url);

    Hooks m_hooks;
    QSet<QString> m_toldLinks;
};
