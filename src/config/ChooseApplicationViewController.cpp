/*
 * Lets the user pick the .desktop file of an application tile and shows the application's name.
 * The path lives in the object controller under "path": displayView reads it from there, and
 * showFileOpenDialog writes it, updates the label and then announces the change. Both rely on the
 * label that createView sets, which displayView makes sure of by calling loadView first.
 */
#include "ChooseApplicationViewController.h"
#include "ui_ChooseApplicationViewController.h"

#include "AddActionController.h"
#include "DesktopEntry.h"
#include "NotificationCenter.h"
#include "OpenPanel.h"
#include "PanelSupport.h"

#include <QFileInfo>
#include <QPushButton>

namespace {
const QString PathKey = QStringLiteral("path");
} // namespace

ChooseApplicationViewController::ChooseApplicationViewController()
    : ActionViewController(QStringLiteral("ChooseApplication"))
{
}

OptionPanelDescription ChooseApplicationViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("ChooseApplication");
    const QList<PanelSupport::FieldCheck> checks = {
        {PathKey, QStringLiteral("You must select an application.")},
    };
    panel.validateFields = [checks](const QVariantMap& values) { return PanelSupport::checkFields(values, checks); };
    return panel;
}

QWidget* ChooseApplicationViewController::createView()
{
    auto* view = new QWidget;
    Ui::ChooseApplicationOptionsView ui;
    ui.setupUi(view);
    m_appName = ui.appName;
    connect(ui.chooseButton, &QPushButton::clicked, this, &ChooseApplicationViewController::showFileOpenDialog);
    return view;
}

// Null until createView has run, as the label is the only link to the view that is kept here.
QWidget* ChooseApplicationViewController::theView() const
{
    return m_appName ? m_appName->parentWidget() : nullptr;
}

QString ChooseApplicationViewController::applicationName(const QString& path)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::read(path);
    // An unreadable entry and one with an empty name both fall back to the file name. Only the
    // last extension is cut, so "org.example.Editor.desktop" gives "org.example.Editor".
    if (entry && !entry->name.isEmpty())
        return entry->name;
    return QFileInfo(path).completeBaseName();
}

void ChooseApplicationViewController::displayView()
{
    loadView();
    const QString path = objectController()->value(PathKey).toString();
    m_appName->setText(path.isEmpty() ? QStringLiteral("Select an application") : applicationName(path));
}

void ChooseApplicationViewController::showFileOpenDialog()
{
    OpenPanel panel;
    panel.allowedFileTypes = {QStringLiteral("desktop")};
    panel.directory = AddActionController::ApplicationsFolder;
    // Without a view the panel runs with no parent window. Cancelling leaves the stored path and
    // the label unchanged.
    const std::optional<QStringList> chosen = panel.run(theView() ? theView()->window() : nullptr);
    if (!chosen || chosen->isEmpty())
        return;
    const QString path = chosen->first();
    // Stored before the notification is posted, so an observer that reads the controller finds the
    // new path.
    objectController()->setValue(PathKey, path);
    m_appName->setText(applicationName(path));
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVActionOptionsChanged"), this,
                                                         {{PathKey, path}});
}
