/*
 * Lets the user pick a tile's destination folder and shows its path. The value is kept in the
 * object controller under "path", which displayView reads and showFileOpenDialog writes before it
 * posts the change. createView has to run before the label is used, and displayView sees to that
 * through loadView.
 */
#include "ChooseFolderViewController.h"
#include "ui_ChooseFolderViewController.h"

#include "NotificationCenter.h"
#include "OpenPanel.h"
#include "PanelSupport.h"

#include <QDir>
#include <QPushButton>

namespace {
const QString PathKey = QStringLiteral("path");

// With the home folder /home/user, "~/Music" becomes "/home/user/Music", as mid(1) keeps the
// slash. Forms such as "~name/x" and a tilde further on are returned unchanged.
QString expandTilde(const QString& path)
{
    if (path == QStringLiteral("~"))
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}
} // namespace

ChooseFolderViewController::ChooseFolderViewController() : ActionViewController(QStringLiteral("ChooseFolder")) {}

OptionPanelDescription ChooseFolderViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("ChooseFolder");
    const QList<PanelSupport::FieldCheck> checks = {
        {PathKey, QStringLiteral("You must select a destination folder.")},
    };
    // The function keeps its own copy of the list, which would otherwise end with this call.
    panel.validateFields = [checks](const QVariantMap& values) { return PanelSupport::checkFields(values, checks); };
    return panel;
}

QWidget* ChooseFolderViewController::createView()
{
    auto* view = new QWidget;
    Ui::ChooseFolderOptionsView ui;
    ui.setupUi(view);
    m_folderName = ui.folderName;
    connect(ui.chooseButton, &QPushButton::clicked, this, &ChooseFolderViewController::showFileOpenDialog);
    return view;
}

// Null before createView has run; showFileOpenDialog then opens its panel without a parent window.
QWidget* ChooseFolderViewController::theView() const
{
    return m_folderName ? m_folderName->parentWidget() : nullptr;
}

void ChooseFolderViewController::displayView()
{
    loadView();
    const QString path = objectController()->value(PathKey).toString();
    // The tilde is expanded for the label only, and the stored path keeps its form.
    m_folderName->setText(path.isEmpty() ? QStringLiteral("Select a destination folder") : expandTilde(path));
}

void ChooseFolderViewController::showFileOpenDialog()
{
    OpenPanel panel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = true;
    panel.directory = QDir::homePath();
    const std::optional<QStringList> chosen = panel.run(theView() ? theView()->window() : nullptr);
    if (!chosen || chosen->isEmpty())
        return;
    const QString path = chosen->first();
    // The controller is updated before the notification goes out, so observers can read the path
    // from either. A cancelled panel has already returned above, with nothing changed or
    // announced.
    objectController()->setValue(PathKey, path);
    m_folderName->setText(path);
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVActionOptionsChanged"), this,
                                                         {{PathKey, path}});
}
