/*
 * Asks for a user name and a secret, and describes how the pair is checked and under which
 * keychain entry it belongs. The interface file and the secret's key are parameters, so a derived
 * panel can reuse the description, the header handling and the save rule with another secret. The
 * description stands apart from the widget: its functions work on a map of values and need no open
 * panel.
 */
#include "LoginViewController.h"
#include "ui_LoginViewController.h"

#include "PanelSupport.h"

namespace {
const QString UsernameKey = QStringLiteral("username");
} // namespace

LoginViewController::LoginViewController() : LoginViewController(QStringLiteral("Login"), QStringLiteral("password")) {}

LoginViewController::LoginViewController(const QString& optionsNib, const QString& secretKey)
    : ActionViewController(optionsNib), m_secretKey(secretKey)
{
}

LoginViewController::~LoginViewController() = default;

OptionPanelDescription LoginViewController::description()
{
    return loginDescription(QStringLiteral("Login"), QStringLiteral("password"),
                            QStringLiteral("You must enter a password for this action."));
}

OptionPanelDescription LoginViewController::loginDescription(const QString& optionsNib, const QString& secretKey,
                                                             const QString& blankSecretSentence)
{
    OptionPanelDescription panel;
    panel.optionsNib = optionsNib;
    panel.needsKeychainStorage = true;
    panel.keychainServiceName = [](const QVariantMap&) { return KeychainService; };
    // The user name serves as the account name, so changing it points to another keychain entry.
    // Without the key the account name is empty.
    panel.keychainAccountName = [](const QVariantMap& values) {
        return values.contains(UsernameKey) ? values.value(UsernameKey).toString() : QString();
    };
    panel.keychainPasswordKey = [secretKey](const QVariantMap&) { return secretKey; };
    // The order decides which alert shows: with both fields blank, the user hears about the user
    // name alone.
    const QList<PanelSupport::FieldCheck> checks = {
        {UsernameKey, QStringLiteral("You must enter a username for this action.")},
        {secretKey, blankSecretSentence},
    };
    panel.validateFields = [checks](const QVariantMap& values) { return PanelSupport::checkFields(values, checks); };
    return panel;
}

QWidget* LoginViewController::createView()
{
    auto* view = new QWidget;
    Ui::LoginOptionsView ui;
    ui.setupUi(view);
    takeHeader(ui.viewTitle, ui.genericUserImages, ui.loginImage);
    return view;
}

void LoginViewController::takeHeader(QLabel* viewTitle, QWidget* genericUserImages, QLabel* loginImage)
{
    m_viewTitle = viewTitle;
    m_genericUserImages = genericUserImages;
    m_loginImage = loginImage;
    // The cast gives null if the widget is not a label, and showImage then does nothing.
    PanelSupport::showImage(qobject_cast<QLabel*>(genericUserImages), QStringLiteral("login-users"), 48);
}

QVariantMap LoginViewController::saveOptions()
{
    // A login is stored whole or not at all.
    QVariantMap& content = objectController()->content();
    // Presence counts here, not blankness. With a user name but no secret key, both are removed
    // through the controller, which also empties their bound fields. The map is held by reference,
    // so the result returned below already lacks them.
    if (!content.contains(UsernameKey) || !content.contains(m_secretKey)) {
        objectController()->removeValue(UsernameKey);
        objectController()->removeValue(m_secretKey);
    }
    return content;
}

void LoginViewController::displayView()
{
    loadView();
    if (m_genericUserImages)
        m_genericUserImages->setHidden(false);
    if (m_loginImage)
        m_loginImage->setHidden(true);
    // Without an action file, or with an empty title from it, the heading falls back to the
    // standard text.
    const ActionFilePtr action = actionFile();
    const QString title = action ? action->loginTitle() : QString();
    if (m_viewTitle)
        m_viewTitle->setText(title.isEmpty() ? QStringLiteral("Login Details") : title);
}
