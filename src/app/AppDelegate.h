#pragma once

#include "LaunchAtLogin.h"
#include "OpenRequestHandler.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class GridDatabase;
class QWidget;
struct Notification;

// The program's start-up and the ways the outside world reaches it. Parts that come later (the grid,
// the Services provider, the hot key, the welcome window, the Stash Line) join through the hooks;
// an empty hook does nothing.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // GridController::prepareGrid
        std::function<void()> prepareGrid;
        // SplashScreenController::showSplashScreen, then GridController::closeGrid
        std::function<void()> showSplashScreen;
        // SplashScreenController::showSpecialUpdateSplashIfRequired
        std::function<void()> showSpecialUpdateSplashIfRequired;
        // Makes the ServiceHandler and installs it as the Services provider.
        std::function<void()> installServiceHandler;
        // ServiceHandler::assignServiceKeys
        std::function<void()> assignServiceKeys;
        // StashlineController::removeStashlinePromisedFilesDir
        std::function<void()> removeStashlinePromisedFilesDir;
        // Makes HotKeys and registers the grid shortcut.
        std::function<void()> registerHotkeys;
        // ActionDownloader::downloadAction:, ActionFilesController::addActionBundlesOrScripts:,
        // GridController::toggleGrid
        std::function<void(const QString& escapedActionName)> downloadAction;
        std::function<void(const QStringList& paths)> addActionBundlesOrScripts;
        std::function<void()> toggleGrid;
        // GridController::closeGrid, after each menu command
        std::function<void()> closeGrid;

        // Each entry with its name, so that a test can check that the program sets every one.
        template <typename Visit> void forEachEntry(Visit&& visit) const
        {
            visit("prepareGrid", prepareGrid);
            visit("showSplashScreen", showSplashScreen);
            visit("showSpecialUpdateSplashIfRequired", showSpecialUpdateSplashIfRequired);
            visit("installServiceHandler", installServiceHandler);
            visit("assignServiceKeys", assignServiceKeys);
            visit("removeStashlinePromisedFilesDir", removeStashlinePromisedFilesDir);
            visit("registerHotkeys", registerHotkeys);
            visit("downloadAction", downloadAction);
            visit("addActionBundlesOrScripts", addActionBundlesOrScripts);
            visit("toggleGrid", toggleGrid);
            visit("closeGrid", closeGrid);
        }
    };

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    void setHooks(Hooks hooks);
    const Hooks& hooks() const { return m_hooks; }
    // Handed the delegate's download, install and grid hooks by setHooks.
    const OpenRequestHandler& openRequestHandler() const { return m_openRequests; }

    // The launch sequence; runs once.
    void applicationDidFinishLaunching();
    void performPostUpdateTasks();
    void setInitialDefaults();
    void createFirstLaunchGridActions();
    bool copyMasSupportFolder();
    void setupUpdater();
    void warnIfZombieEnabled();

    void setupLaunchAtLogin();
    bool toggleLaunchAtLogin(bool enabled);

    // Addresses, opened documents and the arguments of a launch (the program's own or a later one's).
    void handleURLEvent(const QString& url);
    bool openFile(const QString& path);
    void openFiles(const QStringList& paths);
    void handleLaunchArguments(const QStringList& arguments, const QString& workingDirectory);

    // A click on the status item: a program window that waits behind another application comes to
    // the front; otherwise the grid opens or closes.
    void statusItemClicked();
    // The windows the click would bring forward: visible, not active preferences and configuration
    // windows, then the About window; the last is the one brought forward.
    static QList<QWidget*> waitingWindows();

    // Menu commands; each closes the grid afterwards.
    void showSplashScreen();
    void showAboutWindow();
    void contactSupport();
    void showAPIDocs();
    // The "mailto:" address the support command opens.
    static QUrl supportMailURL();

    static inline const QString SupportEmailAddressKey = QStringLiteral("SupportEmailAddress");
    static inline const QString APIDocumentationURLKey = QStringLiteral("APIDocumentationURL");

    // The configuration window opened for the catalogue update check or the task engine; held until
    // "QVActionConfigFinished" names it. The delegate owns it.
    QObject* actionConfigController() const { return m_actionConfigController; }
    void setActionConfigController(QObject* controller);
    void configFinished(const Notification& notification);

    bool isFirstLaunch() const { return m_isFirstLaunch; }
    bool didMigrate() const { return m_didMigrate; }
    GridDatabase* gridDatabase() const { return m_gridDatabase; }
    LaunchAtLogin& launchAtLogin() { return m_launchAtLogin; }

    // The leading decimal number of a version string: "3.5.1" reads as 3.5.
    static double versionNumber(const QString& version);
    // The built-in actions a first launch puts on the grid, in their order.
    static QStringList firstLaunchActionNames();
    // The image type whose default application gets a tile on a first launch.
    static inline const QString ImageViewerMimeType = QStringLiteral("image/png");

private:
    Hooks m_hooks;
    LaunchAtLogin m_launchAtLogin;
    OpenRequestHandler m_openRequests;
    GridDatabase* m_gridDatabase = nullptr;
    QPointer<QObject> m_actionConfigController;
    bool m_isFirstLaunch = false;
    bool m_didMigrate = false;
    bool m_launched = false;
};
