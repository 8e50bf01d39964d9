/*
 * Shows the Dropbox login panel and requires a user ID. description() supplies the validation
 * without needing a panel instance, while createView() builds the widgets and keeps pointers to
 * the two that displayView() fills.
 */
#include "DropboxLoginViewController.h"
#include "ui_DropboxLoginViewController.h"

#include "PanelSupport.h"

#include <QPushButton>

DropboxLoginViewController::DropboxLoginViewController() : ActionViewController(QStringLiteral("DropboxLogin")) {}

OptionPanelDescription DropboxLoginViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("DropboxLogin");
    const QList<PanelSupport::FieldCheck> checks = {
        {QStringLiteral("user_id"), QStringLiteral("You must enter a UserID for this action.")},
    };
    // The list is captured by value because the function is kept and called after this local is
    // gone.
    panel.validateFields = [checks](const QVariantMap& values) { return PanelSupport::checkFields(values, checks); };
    return panel;
}

QWidget* DropboxLoginViewController::createView()
{
    auto* view = new QWidget;
    Ui::DropboxLoginOptionsView ui;
    ui.setupUi(view);
    m_viewTitle = ui.viewTitle;
    m_loginImage = ui.loginImage;
    connect(ui.help, &QPushButton::clicked, this, &DropboxLoginViewController::dropboxHelp);
    return view;
}

void DropboxLoginViewController::displayView()
{
    // Must come first: the two pointers used below are set when createView() runs.
    loadView();
    PanelSupport::showImage(m_loginImage, QStringLiteral("dropbox"), 48);
    m_viewTitle->setText(QStringLiteral("Dropbox Details"));
}

void DropboxLoginViewController::dropboxHelp()
{
    PanelSupport::openMakerPage(HelpPath);
}
