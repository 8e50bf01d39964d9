/*
 * Builds the installer action's option panel from its generated form and seeds both switches with
 * their default. The label's widget pointer is set in createView, so displayView must load the
 * view before it writes the label.
 */
#include "InstallApplicationViewController.h"
#include "ui_InstallApplicationViewController.h"

#include <QCheckBox>
#include <QDir>

InstallApplicationViewController::InstallApplicationViewController()
    : ActionViewController(QStringLiteral("InstallApplication"))
{
    setTitle(QStringLiteral("InstallApplicationOptions"));
}

OptionPanelDescription InstallApplicationViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("InstallApplication");
    return panel;
}

QWidget* InstallApplicationViewController::createView()
{
    auto* view = new QWidget;
    Ui::InstallApplicationOptionsView ui;
    ui.setupUi(view);
    m_applicationsFolder = ui.applicationsFolder;
    return view;
}

void InstallApplicationViewController::displayView()
{
    loadView();
    m_applicationsFolder->setText(QStringLiteral("Install to /Applications rather than %1")
                                      .arg(QDir(QDir::homePath()).filePath(QStringLiteral("Applications"))));
    // Both switches default to on and are stored at the first save.
    for (const QString& key : {QStringLiteral("trash_source"), QStringLiteral("force_main_applications_folder")}) {
        // The test is for the key and not its value, so a stored false, a switch the user turned
        // off, survives the next time the panel shows.
        if (!objectController()->content().contains(key))
            objectController()->setValue(key, true);
    }
}
