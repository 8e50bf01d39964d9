#pragma once

#include "ActionViewController.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class LinkWindow;
class QLabel;
class HttpReply;
class QPushButton;
class Spinner;

// Authorises an action with the user's Google account by the authorisation-code flow: the sign-in
// pages show in a link window; the callback's code is traded for tokens, kept among the option
// values ("access_token", "refresh_token", "expires_at") that the action's script receives.
class GoogleAuthViewController : public ActionViewController {
    Q_OBJECT
public:
    static inline const QString ClientIDKey = QStringLiteral("GoogleClientID");
    static inline const QString ClientSecretKey = QStringLiteral("GoogleClientSecret");
    static inline const QString APIKeyKey = QStringLiteral("GoogleAPIKey");
    static inline const QString AccountsURLKey = QStringLiteral("GoogleAccountsURL");
    static inline const QString CallbackURLKey = QStringLiteral("GoogleCallbackURL");

    GoogleAuthViewController();
    ~GoogleAuthViewController() override;
    static OptionPanelDescription description();

    void displayView() override;
    void linkAccount();
    void redoAuthorization();

    QPushButton* linkAccountButton() const { return m_linkAccount; }
    QWidget* authorizationSuccessView() const { return m_authorizationSuccessView; }
    QWidget* authorizeControls() const { return m_authorizeControls; }
    Spinner* progressControl() const { return m_progressControl; }
    QLabel* authLabel() const { return m_authLabel; }
    LinkWindow* linkAccountWindow() const { return m_linkAccountWindow.get(); }

    // Seconds since 1970 for "expires_at"; tests set a fixed clock.
    static std::function<qint64()>& wallClock();

protected:
    QWidget* createView() override;

private:
    bool decideNavigation(const QUrl& address);
    void requestTokens(const QString& code);
    void tokenReplyFinished();
    void fail(const QString& text);
    void closeLinkWindow();

    QPushButton* m_linkAccount = nullptr;
    QWidget* m_authorizationSuccessView = nullptr;
    QWidget* m_authorizeControls = nullptr;
    Spinner* m_progressControl = nullptr;
    QLabel* m_authLabel = nullptr;
    std::unique_ptr<LinkWindow> m_linkAccountWindow;
    std::unique_ptr<HttpReply> m_tokenReply;
    QUrl m_callback;
};
