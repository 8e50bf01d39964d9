/*
 * Lets the user choose between anonymous and account uploads, and links the Imgur account for the
 * latter. The tokens come straight from the fragment of the callback address, so no second request
 * is made. Two paths watch the link window: decideNavigation() judges addresses, while
 * pageFinished() judges the text of loaded pages. An access_token among the option values stands
 * for a linked account, and the radio buttons, the link button and the success view are kept in
 * step with it.
 */
#include "ImgurViewController.h"
#include "ui_ImgurViewController.h"

#include "Fade.h"
#include "LinkWindow.h"
#include "PanelSupport.h"
#include "Spinner.h"
#include "UserDefaults.h"
#include "WebAuthorization.h"
#include "Workspace.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {
QString setting(const QString& key)
{
    return UserDefaults::standard().stringForKey(key).trimmed();
}

} // namespace

ImgurViewController::ImgurViewController() : ActionViewController(QStringLiteral("Imgur"))
{
    setTitle(QStringLiteral("Imgur"));
}

ImgurViewController::~ImgurViewController() = default;

OptionPanelDescription ImgurViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("Imgur");
    // The settings are read when this function is called, not when the panel is described.
    panel.constantVariables = [] {
        return QVariantMap{{QStringLiteral("client_id"), setting(ClientIDKey)},
                           {QStringLiteral("client_secret"), setting(ClientSecretKey)}};
    };
    return panel;
}

QWidget* ImgurViewController::createView()
{
    auto* view = new QWidget;
    Ui::ImgurOptionsView ui;
    ui.setupUi(view);
    m_linkAccount = ui.linkAccount;
    m_authorizationSuccessView = ui.authorizationSuccessView;
    m_successHeading = ui.successHeading;
    m_progressControl = ui.progressControl;
    m_authStyle = new QButtonGroup(view);
    // The enum values serve as button ids, so checkedId() can be compared with them directly.
    m_authStyle->addButton(ui.accountUploads, AccountUploads);
    m_authStyle->addButton(ui.anonymousUploads, AnonymousUploads);
    ui.anonymousUploads->setChecked(true);
    m_authorizationSuccessView->setHidden(true);
    PanelSupport::showImage(ui.successImage, QStringLiteral("authorized"), 32);
    connect(m_linkAccount, &QPushButton::clicked, this, &ImgurViewController::linkAccount);
    connect(ui.redoAuthorization, &QPushButton::clicked, this, &ImgurViewController::redoAuthorization);
    // idClicked comes from a click and not from setChecked(), which is why displayView() calls
    // updateLinkAccountEnabled() itself.
    connect(m_authStyle, &QButtonGroup::idClicked, this, &ImgurViewController::matrixSelectionChanged);
    connect(ui.imgurLink, &QLabel::linkActivated, this, &ImgurViewController::imgurLink);
    return view;
}

// The choice of upload style is not read from an option of its own; it follows from whether a
// token is stored.
void ImgurViewController::displayView()
{
    loadView();
    const QString token = objectController()->value(QStringLiteral("access_token")).toString();
    if (!token.isEmpty()) {
        m_authStyle->button(AccountUploads)->setChecked(true);
        m_linkAccount->setHidden(true);
        m_successHeading->setText(QStringLiteral("Authorized with %1 account")
                                      .arg(objectController()->value(QStringLiteral("account_username")).toString()));
        Fade::setHidden(m_authorizationSuccessView, false, false);
    } else {
        m_authStyle->button(AnonymousUploads)->setChecked(true);
    }
    updateLinkAccountEnabled();
}

void ImgurViewController::matrixSelectionChanged()
{
    updateLinkAccountEnabled();
}

// Choosing anonymous uploads does more than disable the button: it removes the token at once.
// Switching back to account uploads therefore brings back an enabled link button, and the account
// must be linked again.
void ImgurViewController::updateLinkAccountEnabled()
{
    const bool account = m_authStyle->checkedId() == AccountUploads;
    m_linkAccount->setEnabled(account);
    if (account)
        return;
    Fade::setHidden(m_authorizationSuccessView, true, false);
    m_linkAccount->setHidden(false);
    objectController()->removeValue(QStringLiteral("access_token"));
}

// Anonymous uploads need nothing further. For account uploads a token must be stored; merely
// selecting the radio button is not enough.
bool ImgurViewController::validateFields()
{
    loadView();
    if (m_authStyle->checkedId() != AccountUploads)
        return true;
    if (!objectController()->value(QStringLiteral("access_token")).toString().isEmpty())
        return true;
    OptionPanelDescription::showValidationAlert(
        QStringLiteral("You must authorize with your Imgur account for non-anonymous uploading.\n\nClick The 'Link "
                       "Account' button to authorize."));
    return false;
}

void ImgurViewController::linkAccount()
{
    loadView();
    const QString clientId = setting(ClientIDKey);
    if (clientId.isEmpty()) {
        WebAuthorization::showFailure(
            QStringLiteral("No client identifier is set: the setting \"%1\" is empty.").arg(ClientIDKey));
        return;
    }
    // Each attempt starts with its one reload unused.
    m_reloaded = false;
    // Both addresses must be set before loading starts, because decideNavigation() compares with
    // them.
    m_makerWebSite = QUrl(setting(QStringLiteral("MakerWebSite")));
    m_callback = WebAuthorization::ImplicitFlow::callbackAddress(m_makerWebSite);
    if (!LinkWindow::openAfresh(m_linkAccountWindow, m_progressControl, this, m_callback,
                                [this](const QUrl& address) { return decideNavigation(address); }))
        return;
    // Connected to the new window before its first load, so the end of the first page is not
    // missed. A window from an earlier attempt had its own connections.
    connect(m_linkAccountWindow.get(), &LinkWindow::loadFinished, this,
            [this](const QUrl& address, bool, const QString& text) { pageFinished(address, text); });
    connect(m_linkAccountWindow.get(), &LinkWindow::returnPressed, this, &ImgurViewController::clickAllow);

    m_linkAccountWindow->present();
    m_linkAccountWindow->load(WebAuthorization::ImplicitFlow::authorizationAddress(QUrl(setting(APIURLKey)), clientId));
}

// Answers whether the window may load an address. The callback is built from the maker's site, so
// it is tested first; another page of that site means that the sign-in ended without tokens, and
// the attempt is reported as failed.
bool ImgurViewController::decideNavigation(const QUrl& address)
{
    if (m_linkAccountWindow)
        m_linkAccountWindow->window()->activateWindow();
    if (!WebAuthorization::isCallback(address, m_callback)) {
        if (WebAuthorization::isOnSite(address, m_makerWebSite))
            showAuthFailed();
        return true;
    }
    // Taken fully encoded, so an escaped "&" (%26) inside a value still differs from an "&" that
    // separates parameters. It is copied out before the window is closed.
    const QString fragment = address.fragment(QUrl::FullyEncoded);
    const auto tokens = WebAuthorization::ImplicitFlow::tokensFromFragment(fragment);
    closeLinkWindow();
    if (!tokens) {
        WebAuthorization::showFailure(
            QStringLiteral("A needed parameter was not found in the callback URL. The parameters "
                           "received were %1\n\nYou should email us about this at %2 so we can "
                           "investigate.")
                .arg(fragment, setting(QStringLiteral("SupportEmailAddress"))));
        return false;
    }
    // Reached only when the needed tokens were found, so a bad callback leaves the option values
    // unchanged.
    for (auto it = tokens->begin(); it != tokens->end(); ++it)
        objectController()->setValue(it.key(), it.value());
    m_linkAccount->setHidden(true);
    m_successHeading->setText(
        QStringLiteral("Authorized with %1 account").arg(tokens->value(QStringLiteral("account_username")).toString()));
    Fade::setHidden(m_authorizationSuccessView, false, true);
    // The callback page itself is not loaded.
    return false;
}

void ImgurViewController::pageFinished(const QUrl& address, const QString& text)
{
    // The window may already have been closed by decideNavigation() when the end of a page is
    // told.
    if (!m_linkAccountWindow)
        return;
    switch (WebAuthorization::ImplicitFlow::checkPage(text)) {
    case WebAuthorization::ImplicitFlow::PageCheck::Fine:
        break;
    case WebAuthorization::ImplicitFlow::PageCheck::ReloadWithResponseType:
        // One reload is allowed per attempt. The first page that asks for it sets m_reloaded and
        // is loaded again with the response type; if the same verdict comes back, the attempt
        // fails instead of looping.
        if (!m_reloaded) {
            m_reloaded = true;
            m_linkAccountWindow->load(WebAuthorization::ImplicitFlow::withResponseType(address));
            break;
        }
        showAuthFailed();
        break;
    case WebAuthorization::ImplicitFlow::PageCheck::Failed:
        showAuthFailed();
        break;
    }
}

// The window is closed first, so the message does not appear over a sign-in page that is no longer
// of use.
void ImgurViewController::showAuthFailed()
{
    closeLinkWindow();
    WebAuthorization::showFailure(
        QStringLiteral("Failed to link your account. Try clicking the 'Link Account' button again and "
                       "ensure you login and click the 'Allow' button."));
}

void ImgurViewController::closeLinkWindow()
{
    m_progressControl->stopAnimation();
    LinkWindow::discard(m_linkAccountWindow);
}

// The old token is dropped before the new attempt, so an abandoned one leaves no linked account
// and validateFields() refuses account uploads. The link button is shown again for another try.
void ImgurViewController::redoAuthorization()
{
    loadView();
    objectController()->removeValue(QStringLiteral("access_token"));
    Fade::setHidden(m_authorizationSuccessView, true, false);
    m_linkAccount->setHidden(false);
    m_linkAccount->setEnabled(true);
    linkAccount();
}

void ImgurViewController::clickAllow()
{
    // Only the provider's own page gets the press.
    if (!m_linkAccountWindow || m_linkAccountWindow->url().host() != QUrl(setting(APIURLKey)).host())
        return;
    // Stands in for a click on the page's element with the id "allow". On a page without one the
    // script fails and nothing is clicked.
    m_linkAccountWindow->runScript(QStringLiteral("document.getElementById('allow').click()"));
}

// An empty or malformed setting opens nothing.
void ImgurViewController::imgurLink()
{
    const QUrl site(setting(WebSiteKey));
    if (site.isValid() && !site.isEmpty())
        Workspace::openURL(site);
}
