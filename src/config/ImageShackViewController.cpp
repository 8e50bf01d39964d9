/*
 * Describes the ImageShack login to the panel code and prepares the sign-up link. The description
 * holds functions that pick the keychain entry, check the two fields and fetch the API key; the
 * view itself only needs care for the link, whose target comes from the settings.
 */
#include "ImageShackViewController.h"
#include "ui_ImageShackViewController.h"

#include "Hyperlink.h"
#include "PanelSupport.h"
#include "UserDefaults.h"

ImageShackViewController::ImageShackViewController() : ActionViewController(QStringLiteral("ImageShack")) {}

OptionPanelDescription ImageShackViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("ImageShack");
    panel.needsKeychainStorage = true;
    // The service name is the same whatever the values are, so only the username tells one
    // keychain entry from another.
    panel.keychainServiceName = [](const QVariantMap&) { return KeychainService; };
    panel.keychainAccountName = [](const QVariantMap& values) {
        return values.contains(QStringLiteral("username")) ? values.value(QStringLiteral("username")).toString()
                                                           : QString();
    };
    panel.keychainPasswordKey = [](const QVariantMap&) { return QStringLiteral("password"); };
    const QList<PanelSupport::FieldCheck> checks = {
        {QStringLiteral("username"), QStringLiteral("You must enter your ImageShack username.")},
        {QStringLiteral("password"), QStringLiteral("You must enter your ImageShack password.")},
    };
    panel.validateFields = [checks](const QVariantMap& values) { return PanelSupport::checkFields(values, checks); };
    // Read at every task, so that a key set later reaches the next upload.
    panel.constantVariables = [] {
        return QVariantMap{{QStringLiteral("api_key"), UserDefaults::standard().stringForKey(ApiKeySetting)}};
    };
    return panel;
}

QWidget* ImageShackViewController::createView()
{
    auto* view = new QWidget;
    Ui::ImageShackOptionsView ui;
    ui.setupUi(view);
    m_signupLink = ui.signupLink;
    return view;
}

void ImageShackViewController::displayView()
{
    loadView();
    QString site = UserDefaults::standard().stringForKey(WebSiteSetting).trimmed();
    // Removing the trailing slashes leaves exactly one before "signup": a setting that ends in
    // "//" loses both, then gains "/signup". A setting of slashes alone becomes empty and is
    // treated like a missing one.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    if (m_signupLink && !site.isEmpty())
        Hyperlink::addHyperlink(m_signupLink, QUrl(site + QStringLiteral("/signup")), QStringLiteral("here"));
    else if (m_signupLink)
        m_signupLink->setText(QStringLiteral("here"));
}
