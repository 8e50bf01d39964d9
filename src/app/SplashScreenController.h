#pragma once

#include "SwipeableWebView.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class UserDefaults;
class WebView;

// The welcome window: the local tour page "Splash/splash.html", or once after an update the what's-new
// page "Splash/splash-updates.html", in a web view from the web module. The page calls the four
// bridge slots through its object "AppController"; the window shows only once the page is ready.
class SplashScreenController : public QObject {
    Q_OBJECT
public:
    static constexpr int WindowWidth = 760;
    static constexpr int WelcomeHeight = 628;
    static constexpr int UpdatesHeight = 570;
    static constexpr double SlideJumpDelay = 0.1;
    static inline const QString ShownUpdatesKey = QStringLiteral("SplashScreenShownUpdates");
    static inline const QString UpdatesVersion = QStringLiteral("3.5.0");
    // The mailing list's sign-up service and the maker's profile page.
    static inline const QString MailingListServerKey = QStringLiteral("MailingListServer");
    static inline const QString MailingListAccountKey = QStringLiteral("MailingListAccount");
    static inline const QString MailingListIdentifierKey = QStringLiteral("MailingListIdentifier");
    static inline const QString SocialProfileURLKey = QStringLiteral("SocialProfileURL");

    static SplashScreenController& sharedSplashScreenController();
    // Points the task engine's slide request (the empty Stash Line tile) at the shared controller.
    static void connectHooks();

    SplashScreenController();
    ~SplashScreenController() override;

    void showSplashScreen();
    void showSpecialUpdateSplashIfRequired();
    void gotoSlide(int slide);
    void goBack();
    void goForward();
    void makeWindowVisible();
    void callJSFunction(const QString& script);
    void markSpecialUpdatesSeen();

    static QUrl welcomePage();
    static QUrl updatesPage();
    // The sign-up address for a typed e-mail address; empty when the address or the service is unusable.
    static QUrl mailingListURL(const QString& email);

    // Null until the first showing.
    QWidget* window() const { return m_window; }
    WebView* webView() const { return m_webView.get(); }
    SwipeableWebView& swipes() { return m_swipes; }
    bool gotoSlideRequested() const { return m_gotoSlide; }
    bool specialUpdateSplash() const { return m_specialUpdateSplash; }
    int wantedSlide() const { return m_wantedSlide; }

public Q_SLOTS:
    // The page's calls.
    void flexSliderReady();
    void joinMailingList();
    void twitterFollow();
    void closeSplash();

private:
    bool makeWindow();
    void windowWillClose();

    UserDefaults& m_defaults;
    std::unique_ptr<WebView> m_webView;
    QPointer<QWidget> m_window;
    SwipeableWebView m_swipes;
    bool m_gotoSlide = false;
    bool m_specialUpdateSplash = false;
    int m_wantedSlide = 0;
};
