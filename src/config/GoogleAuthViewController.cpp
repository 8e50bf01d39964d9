/*
 * Links a Google account to an action and keeps the resulting tokens in its option values.
 * linkAccount() opens the sign-in window, and decideNavigation() watches each address it is asked
 * about until the callback turns up. The code found there goes to requestTokens(), and
 * tokenReplyFinished() stores what the reply holds and switches the panel to its success view. The
 * attempt's state is the window, the callback address and the pending reply; failures along the
 * way end in fail(), which closes the window before showing the message.
 */
#include "GoogleAuthViewController.h"
#include "ui_GoogleAuthViewController.h"

#include "Fade.h"
#include "HttpAccess.h"
#include "LinkWindow.h"
#include "PanelSupport.h"
#include "Spinner.h"
#include "UserDefaults.h"
#include "WebAuthorization.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>

namespace {
// Trimming makes a setting of nothing but spaces count as empty, which the client identifier check
// in linkAccount() relies on.
QString setting(const QString& key)
{
    return UserDefaults::standard().stringForKey(key).trimmed();
}

QString supportSentence(const QString& details)
{
    return details + QStringLiteral("\n\nYou should email us about this at ") +
           setting(QStringLiteral("SupportEmailAddress")) + QStringLiteral(" so we can investigate.");
}
} // namespace

GoogleAuthViewController::GoogleAuthViewController() : ActionViewController(QStringLiteral("GoogleAuth"))
{
    setTitle(QStringLiteral("GoogleAuth"));
}

// A request still on its way is aborted with its reply, without telling its end.
GoogleAuthViewController::~GoogleAuthViewController() = default;

// Returns a reference to one static function, so a clock assigned through it stays in use for
// later token replies until another is assigned.
std::function<qint64()>& GoogleAuthViewController::wallClock()
{
    static std::function<qint64()> clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    return clock;
}

OptionPanelDescription GoogleAuthViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("GoogleAuth");
    const QList<PanelSupport::FieldCheck> checks = {
        {QStringLiteral("access_token"), QStringLiteral("You must authorize with your Google account.")},
    };
    panel.validateFields = [checks](const QVariantMap& values) { return PanelSupport::checkFields(values, checks); };
    // A function and not a finished map, so the settings are read when it is called, not when the
    // panel is described.
    panel.constantVariables = [] {
        return QVariantMap{{QStringLiteral("client_id"), setting(ClientIDKey)},
                           {QStringLiteral("client_secret"), setting(ClientSecretKey)},
                           {QStringLiteral("api_key"), setting(APIKeyKey)}};
    };
    return panel;
}

QWidget* GoogleAuthViewController::createView()
{
    auto* view = new QWidget;
    Ui::GoogleAuthOptionsView ui;
    ui.setupUi(view);
    m_linkAccount = ui.linkAccount;
    m_authorizationSuccessView = ui.authorizationSuccessView;
    m_authorizeControls = ui.authorizeControls;
    m_progressControl = ui.progressControl;
    m_authLabel = ui.authLabel;
    PanelSupport::showImage(ui.successImage, QStringLiteral("authorized"), 32);
    connect(m_linkAccount, &QPushButton::clicked, this, &GoogleAuthViewController::linkAccount);
    connect(ui.redoAuthorization, &QPushButton::clicked, this, &GoogleAuthViewController::redoAuthorization);
    return view;
}

// A stored access_token alone decides between the link controls and the success view; its expiry
// is not looked at here.
void GoogleAuthViewController::displayView()
{
    loadView();
    const bool authorised = !PanelSupport::isBlank(objectController()->value(QStringLiteral("access_token")));
    m_linkAccount->setHidden(authorised);
    m_authorizeControls->setHidden(authorised);
    Fade::setHidden(m_authorizationSuccessView, !authorised, false);
    const QString name = actionFile() ? actionFile()->actionName() : QString();
    const QString shortenerName = setting(QStringLiteral("URLShortenerName"));
    // The shortener name must be tested for emptiness: with no action file the action name is
    // empty too, and the two would match.
    if (name == QLatin1String("Shorten URL") || (!shortenerName.isEmpty() && name == shortenerName))
        m_authLabel->setText(
            QStringLiteral("Authorize if you want to track shortened URLs using your Google account."));
}

void GoogleAuthViewController::linkAccount()
{
    loadView();
    // Checked before a window is opened, so a missing identifier leads to a message naming the
    // setting and not to a sign-in page.
    if (setting(ClientIDKey).isEmpty()) {
        WebAuthorization::showFailure(
            QStringLiteral("No client identifier is set: the setting \"%1\" is empty.").arg(ClientIDKey));
        return;
    }
    // Must be set before the first load, since decideNavigation() compares addresses with it.
    // requestTokens() sends the same address again along with the code, so both requests of one
    // attempt agree.
    m_callback = QUrl(setting(CallbackURLKey));
    if (!LinkWindow::openAfresh(m_linkAccountWindow, m_progressControl, this, m_callback,
                                [this](const QUrl& address) { return decideNavigation(address); }))
        return;
    m_linkAccountWindow->present();

    const QString scope = actionFile() ? actionFile()->authScope() : QString();
    m_linkAccountWindow->load(WebAuthorization::CodeFlow::authorizationAddress(QUrl(setting(AccountsURLKey)), scope,
                                                                               m_callback, setting(ClientIDKey)));
}

// Answers whether the window may load an address: true for ordinary sign-in pages, false for the
// callback. The callback carries either an error, a code or neither, and only a code leads on to
// the token request.
bool GoogleAuthViewController::decideNavigation(const QUrl& address)
{
    if (m_linkAccountWindow)
        m_linkAccountWindow->window()->activateWindow();
    if (!WebAuthorization::isCallback(address, m_callback))
        return true;
    const auto callback = WebAuthorization::CodeFlow::readCallback(address);
    switch (callback.kind) {
    case WebAuthorization::CodeFlow::Callback::Error:
        fail(QStringLiteral("You must allow access to use Quorvane with your Google account.\n\nError: %1")
                 .arg(callback.value));
        break;
    case WebAuthorization::CodeFlow::Callback::Code:
        requestTokens(callback.value);
        break;
    case WebAuthorization::CodeFlow::Callback::Missing:
        fail(supportSentence(QStringLiteral("A needed parameter was not found in the callback URL. The callback URL "
                                            "received was %1")
                                 .arg(callback.received)));
        break;
    }
    // The callback itself is never loaded.
    return false;
}

// The window stays open and the spinner is left alone while the code is traded; both are dealt
// with once the outcome is known.
void GoogleAuthViewController::requestTokens(const QString& code)
{
    HttpRequest request;
    request.url = WebAuthorization::CodeFlow::tokenAddress(QUrl(setting(AccountsURLKey)));
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.transferTimeoutMs = 30000;
    request.body =
        WebAuthorization::CodeFlow::tokenRequestBody(code, setting(ClientIDKey), setting(ClientSecretKey), m_callback);
    // A request still on its way is aborted with its reply.
    m_tokenReply = HttpAccess::send(request);
    // Without a reply object no callback can arrive, so the failure has to be reported here.
    if (!m_tokenReply) {
        fail(supportSentence(QStringLiteral("Failed to retrieve token - the network could not be used")));
        return;
    }
    // Only the end of the reply is listened for; the whole body is read at once in
    // tokenReplyFinished().
    m_tokenReply->setCallbacks({{}, [this] { tokenReplyFinished(); }});
}

void GoogleAuthViewController::tokenReplyFinished()
{
    // Kept until this call ends: the reply is in the middle of telling its end.
    const std::unique_ptr<HttpReply> reply = std::move(m_tokenReply);
    if (!reply)
        return;
    // Tested before the body is read, so a network error is reported as such and not as an invalid
    // token response.
    if (reply->failed()) {
        fail(supportSentence(
            QStringLiteral("Failed to retrieve token - [HTTPClient Error]: %1").arg(reply->errorString())));
        return;
    }
    const QByteArray body = reply->readAll();
    // The present time goes in with the body because expires_at is a point in time, not a
    // duration.
    const auto values = WebAuthorization::CodeFlow::readTokenResponse(body, wallClock()());
    if (!values) {
        fail(supportSentence(QStringLiteral("Token response was invalid: %1").arg(QString::fromUtf8(body))));
        return;
    }
    // Reached only after the response was understood, so a failed request leaves the option values
    // as they were.
    for (auto it = values->begin(); it != values->end(); ++it)
        objectController()->setValue(it.key(), it.value());
    closeLinkWindow();
    m_linkAccount->setHidden(true);
    m_authorizeControls->setHidden(true);
    Fade::setHidden(m_authorizationSuccessView, false, true);
}

void GoogleAuthViewController::fail(const QString& text)
{
    closeLinkWindow();
    WebAuthorization::showFailure(text);
}

// Ends an attempt after success and failure alike. The spinner pointer is set by then, because
// linkAccount() loads the view before anything else.
void GoogleAuthViewController::closeLinkWindow()
{
    m_progressControl->stopAnimation();
    LinkWindow::discard(m_linkAccountWindow);
}

// The old tokens go before the new sign-in starts. If that is given up halfway, the action stays
// unauthorized and the check in description() refuses it.
void GoogleAuthViewController::redoAuthorization()
{
    loadView();
    for (const char* key : {"access_token", "refresh_token", "expires_at"})
        objectController()->removeValue(QString::fromLatin1(key));
    Fade::setHidden(m_authorizationSuccessView, true, false);
    // The controls were hidden when the account was linked; they are brought back so that a failed
    // attempt can be repeated from the button.
    m_authorizeControls->setHidden(false);
    m_linkAccount->setHidden(false);
    m_linkAccount->setEnabled(true);
    linkAccount();
}
