/*
 * Adapts the login panel to the kind of upload, which it reads from the action's name: the name
 * decides which fields are required and which hints appear. The description derives the keychain
 * entry from the option values, while the view hands its button and spinner to a ConnectionTest. A
 * connection test passes through validateFields() and saveOptions() before it starts, so it runs
 * with the same values that saving returns.
 */
#include "ExtendedLoginViewController.h"
#include "ui_ExtendedLoginViewController.h"

#include "ConnectionTest.h"
#include "PanelSupport.h"
#include "Spinner.h"

#include <QLineEdit>
#include <QPushButton>

namespace {
const QString ServerKey = QStringLiteral("server");
const QString UsernameKey = QStringLiteral("username");
const QString PasswordKey = QStringLiteral("password");
const QString BlankPasswordKey = QStringLiteral("blank_password");
} // namespace

ExtendedLoginViewController::ExtendedLoginViewController()
    : ActionViewController(QStringLiteral("ExtendedLogin")), m_connectionTest(new ConnectionTest(this))
{
}

ExtendedLoginViewController::~ExtendedLoginViewController() = default;

OptionPanelDescription ExtendedLoginViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("ExtendedLogin");
    panel.needsKeychainStorage = true;
    // Service and account are worked out from the values passed in, so another server or username
    // leads to another keychain entry. A username not yet set gives a null string.
    panel.keychainServiceName = [](const QVariantMap& values) { return values.value(ServerKey).toString(); };
    panel.keychainAccountName = [](const QVariantMap& values) {
        return values.contains(UsernameKey) ? values.value(UsernameKey).toString() : QString();
    };
    panel.keychainPasswordKey = [](const QVariantMap&) { return PasswordKey; };
    return panel;
}

QWidget* ExtendedLoginViewController::createView()
{
    auto* view = new QWidget;
    Ui::ExtendedLoginOptionsView ui;
    ui.setupUi(view);
    m_port = ui.port;
    m_password = ui.password;
    m_testConnection = ui.testConnection;
    m_spinner = ui.spinner;
    m_connectionTest->setControls(m_testConnection, m_spinner);
    connect(m_testConnection, &QPushButton::clicked, this, &ExtendedLoginViewController::testConnection);
    return view;
}

// With no action file the name is empty and the answer is false, so validateFields() then asks for
// a password.
bool ExtendedLoginViewController::isSshUpload() const
{
    const QString name = actionFile() ? actionFile()->actionName() : QString();
    return name.startsWith(QStringLiteral("SCP Upload")) || name.startsWith(QStringLiteral("SFTP Upload"));
}

// "SFTP Upload" does not match, because the text must stand at the start of the name.
bool ExtendedLoginViewController::isFtpUpload() const
{
    return actionFile() && actionFile()->actionName().startsWith(QStringLiteral("FTP Upload"));
}

void ExtendedLoginViewController::displayView()
{
    // The field pointers are null until createView() has run, so the view comes first.
    loadView();
    m_connectionTest->displayButton();
    const QString defaultPort = actionFile() ? actionFile()->defaultPort() : QString();
    // The default port is only a placeholder; it is not written to the option values.
    m_port->setPlaceholderText(defaultPort.isEmpty() ? QStringLiteral("21") : defaultPort);
    // Reached by a click, never by the window's first focus or the tab chain.
    m_port->setFocusPolicy(Qt::ClickFocus);
    if (isSshUpload())
        m_password->setPlaceholderText(QStringLiteral("Leave blank if using public key in ~/.ssh"));
}

bool ExtendedLoginViewController::validateFields()
{
    const QVariantMap& values = objectController()->content();
    QList<PanelSupport::FieldCheck> checks = {
        {ServerKey, QStringLiteral("You must enter a server for this action.")},
        {UsernameKey, QStringLiteral("You must enter a username for this action.")},
    };
    if (isFtpUpload()) {
        checks.append({ServerKey, QStringLiteral("Do not include the ftp:// at the start in the server field."),
                       [](const QVariant& value) { return value.toString().startsWith(QStringLiteral("ftp://")); }});
    }
    if (!isSshUpload())
        checks.append({PasswordKey, QStringLiteral("You must enter a password for this action.")});
    return PanelSupport::checkFields(values, checks);
}

// The flag is either true or absent, so a password typed later clears the mark left by an earlier
// save.
QVariantMap ExtendedLoginViewController::saveOptions()
{
    loadView();
    if (PanelSupport::isBlank(m_password->text()))
        objectController()->setValue(BlankPasswordKey, true);
    else
        objectController()->removeValue(BlankPasswordKey);
    return objectController()->content();
}

void ExtendedLoginViewController::testConnection()
{
    if (!validateFields())
        return;
    m_connectionTest->start(saveOptions());
}
