/*
 * Gives option panels a view made on demand, an object controller holding their values, and
 * answers drawn from a registered description. The description is looked up by m_optionsNib on
 * each call, and the keychain names are computed from the current content, so they follow what has
 * been edited. Missing descriptions or object controllers lead to neutral answers instead of
 * errors.
 */
#include "ActionViewController.h"

#include <QWidget>

ActionViewController::ActionViewController(const QString& optionsNib, QObject* parent)
    : QObject(parent), m_optionsNib(optionsNib), m_title(optionsNib), m_objectController(new ObjectController(this))
{
}

ActionViewController::~ActionViewController()
{
    // The pointer is null if a window has already deleted the view.
    delete m_view.data();
}

QWidget* ActionViewController::view()
{
    loadView();
    return m_view;
}

void ActionViewController::loadView()
{
    if (m_view)
        return;
    // createView is virtual, so it is called here on demand; called from the base constructor, it
    // would not reach a subclass's version. A null result is replaced by an empty widget, so
    // view() has something to return.
    m_view = createView();
    if (!m_view)
        m_view = new QWidget;
    m_view->setObjectName(m_optionsNib + QStringLiteral("OptionsView"));
    if (m_objectController)
        m_objectController->bindFields(m_view);
}

QWidget* ActionViewController::createView()
{
    return new QWidget;
}

QVariantMap ActionViewController::saveOptions()
{
    return m_objectController ? m_objectController->content() : QVariantMap();
}

void ActionViewController::setObjectController(ObjectController* controller)
{
    m_objectController = controller;
    // If the view isn't loaded yet, loadView does the binding later.
    if (m_objectController && m_view)
        m_objectController->bindFields(m_view);
}

std::shared_ptr<const OptionPanelDescription> ActionViewController::description() const
{
    return OptionPanelRegistry::shared().panel(m_optionsNib);
}

bool ActionViewController::validateFields()
{
    const auto panel = description();
    // A panel without a description counts as valid.
    return !panel || panel->validate(m_objectController ? m_objectController->content() : QVariantMap());
}

bool ActionViewController::needsKeychainStorage() const
{
    const auto panel = description();
    return panel && panel->needsKeychainStorage;
}

std::optional<QVariantMap> ActionViewController::constantVariables() const
{
    const auto panel = description();
    // Having no value means the description defines no constants, which differs from an empty map.
    if (!panel || !panel->constantVariables)
        return std::nullopt;
    return panel->constantVariables();
}

bool ActionViewController::implementsKeychainMethods() const
{
    const auto panel = description();
    return panel && panel->hasKeychainNames();
}

QString ActionViewController::keychainServiceName() const
{
    // The local shared pointer keeps the description alive during the call, even if it is
    // unregistered meanwhile. A missing description, name function or object controller gives a
    // null string.
    const auto panel = description();
    return panel && panel->keychainServiceName && m_objectController
               ? panel->keychainServiceName(m_objectController->content())
               : QString();
}

QString ActionViewController::keychainAccountName() const
{
    const auto panel = description();
    return panel && panel->keychainAccountName && m_objectController
               ? panel->keychainAccountName(m_objectController->content())
               : QString();
}

QString ActionViewController::keychainPasswordKey() const
{
    const auto panel = description();
    return panel && panel->keychainPasswordKey && m_objectController
               ? panel->keychainPasswordKey(m_objectController->content())
               : QString();
}
