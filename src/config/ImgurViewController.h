#pragma once

#include "ActionViewController.h"

#include <QUrl>

#include <memory>

class LinkWindow;
class QButtonGroup;
class QLabel;
class QPushButton;
class Spinner;

// Anonymous uploads or uploads to the user's Imgur account, authorised by the implicit flow: the
// provider's page shows in a link window and sends the tokens back in the callback's fragment,
// kept as received among the option values.
class ImgurViewController : public ActionViewController {
    Q_OBJECT
public:
    static inline const QString ClientIDKey = QStringLiteral("ImgurClientID");
    static inline const QString ClientSecretKey = QStringLiteral("ImgurClientSecret");
    static inline const QString APIURLKey = QStringLiteral("ImgurAPIURL");
    static inline const QString WebSiteKey = QStringLiteral("ImgurWebSite");
    // The cells of the upload-style choice.
    enum AuthStyle { AccountUploads = 0, AnonymousUploads = 1 };

    ImgurViewController();
    ~ImgurViewController() override;
    static OptionPanelDescription description();

    void displayView() override;
    bool validateFields() override;
    void linkAccount();
    void redoAuthorization();
    void matrixSelectionChanged();
    void updateLinkAccountEnabled();
    void clickAllow();
    void imgurLink();

    QPushButton* linkAccountButton() const { return m_linkAccount; }
    QButtonGroup* authStyle() const { return m_authStyle; }
    QWidget* authorizationSuccessView() const { return m_authorizationSuccessView; }
    QLabel* successHeading() const { return m_successHeading; }
    Spinner* progressControl() const { return m_progressControl; }
    LinkWindow* linkAccountWindow() const { return m_linkAccountWindow.get(); }

protected:
    QWidget* createView() override;

private:
    bool decideNavigation(const QUrl& address);
    void pageFinished(const QUrl& address, const QString& text);
    void showAuthFailed();
    void closeLinkWindow();

    QPushButton* m_linkAccount = nullptr;
    QButtonGroup* m_authStyle = nullptr;
    QWidget* m_authorizationSuccessView = nullptr;
    QLabel* m_successHeading = nullptr;
    Spinner* m_progressControl = nullptr;
    std::unique_ptr<LinkWindow> m_linkAccountWindow;
    QUrl m_makerWebSite;
    QUrl m_callback;
    // The provider lost the query on a redirect: the page is loaded again once per linking.
    bool m_reloaded = false;
};
