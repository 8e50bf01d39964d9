#include "TestPanels.h"
#include "ui_TestLoginOptionsView.h"

#include <QLineEdit>
#include <QVBoxLayout>

TestLoginViewController::TestLoginViewController() : ActionViewController(Nib) {}

OptionPanelDescription TestLoginViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = Nib;
    panel.needsKeychainStorage = true;
    panel.keychainServiceName = [](const QVariantMap& v) { return v.value(QStringLiteral("server")).toString(); };
    panel.keychainAccountName = [](const QVariantMap& v) {
        return v.contains(QStringLiteral("username")) ? v.value(QStringLiteral("username")).toString() : QString();
    };
    panel.keychainPasswordKey = [](const QVariantMap&) { return QStringLiteral("password"); };
    panel.validateFields = [](const QVariantMap& v) {
        if (OptionPanelDescription::isBlank(v.value(QStringLiteral("username")))) {
            OptionPanelDescription::showValidationAlert(QStringLiteral("You must enter a username for this action."));
            return false;
        }
        return true;
    };
    return panel;
}

bool TestLoginViewController::validateFields()
{
    ++s_validations;
    return ActionViewController::validateFields();
}

QWidget* TestLoginViewController::createView()
{
    auto* view = new QWidget;
    Ui::TestLoginOptionsView ui;
    ui.setupUi(view);
    return view;
}

TestPlainViewController::TestPlainViewController() : ActionViewController(Nib) {}

OptionPanelDescription TestPlainViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = Nib;
    panel.constantVariables = [] { return QVariantMap{{QStringLiteral("api_key"), QStringLiteral("constant")}}; };
    return panel;
}

void TestPlainViewController::displayView()
{
    if (!objectController()->content().contains(QStringLiteral("format")))
        objectController()->setValue(QStringLiteral("format"), QStringLiteral("png"));
}

QWidget* TestPlainViewController::createView()
{
    auto* view = new QWidget;
    view->resize(300, 60);
    auto* layout = new QVBoxLayout(view);
    auto* field = new QLineEdit(view);
    field->setObjectName(QStringLiteral("format"));
    field->setProperty(ObjectController::OptionKeyProperty, QStringLiteral("format"));
    layout->addWidget(field);
    return view;
}

void registerTestPanels()
{
    ActionViewController::registerPanel<TestLoginViewController>(TestLoginViewController::description());
    ActionViewController::registerPanel<TestPlainViewController>(TestPlainViewController::description());
}

void unregisterTestPanels()
{
    OptionPanelRegistry::shared().unregisterPanel(TestLoginViewController::Nib);
    OptionPanelRegistry::shared().unregisterPanel(TestPlainViewController::Nib);
}
