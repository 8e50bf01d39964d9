/*
 * Fits the shared login panel to a secret kept under "api_key"; the base class does the work, and
 * this class supplies the names, the message and the widgets.
 */
#include "UsernameAPIKeyViewController.h"
#include "ui_UsernameAPIKeyViewController.h"

UsernameAPIKeyViewController::UsernameAPIKeyViewController()
    : LoginViewController(QStringLiteral("UsernameAPIKey"), QStringLiteral("api_key"))
{
}

OptionPanelDescription UsernameAPIKeyViewController::description()
{
    // Uses the same panel name and key as the constructor.
    return loginDescription(QStringLiteral("UsernameAPIKey"), QStringLiteral("api_key"),
                            QStringLiteral("You must enter a API Key for this action."));
}

QWidget* UsernameAPIKeyViewController::createView()
{
    auto* view = new QWidget;
    Ui::UsernameAPIKeyOptionsView ui;
    ui.setupUi(view);
    takeHeader(ui.viewTitle, ui.genericUserImages, ui.loginImage);
    return view;
}
