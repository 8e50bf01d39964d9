/*
 * Supplies the option panel for an action that needs an API key: description() names the form and
 * its required field, while createView and displayView build the view and fill in its title.
 */
#include "APIKeyViewController.h"
#include "ui_APIKeyViewController.h"

#include "PanelSupport.h"

APIKeyViewController::APIKeyViewController() : ActionViewController(QStringLiteral("APIKey")) {}

OptionPanelDescription APIKeyViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("APIKey");
    const QList<PanelSupport::FieldCheck> checks = {
        {QStringLiteral("api_key"), QStringLiteral("You must enter a API Key for this action.")},
    };
    // The list is captured by value because the check runs after this function has returned.
    panel.validateFields = [checks](const QVariantMap& values) { return PanelSupport::checkFields(values, checks); };
    return panel;
}

QWidget* APIKeyViewController::createView()
{
    auto* view = new QWidget;
    Ui::APIKeyOptionsView ui;
    ui.setupUi(view);
    m_viewTitle = ui.viewTitle;
    m_genericUserImages = ui.genericUserImages;
    PanelSupport::showImage(m_genericUserImages, QStringLiteral("login-users"), 48);
    return view;
}

void APIKeyViewController::displayView()
{
    // Has to come first: both label pointers stay null until createView has run.
    loadView();
    m_genericUserImages->setHidden(false);
    const ActionFilePtr action = actionFile();
    const QString title = action ? action->loginTitle() : QString();
    m_viewTitle->setText(title.isEmpty() ? QStringLiteral("Login Details") : title);
}
