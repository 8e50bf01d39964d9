/*
 * Looks up what is known of an option panel by its name, in two separate tables: one for
 * descriptions that work without a window, one for factories that make the widget. A panel may
 * therefore have a description and no factory yet, or the reverse. The blank check and the alert
 * are helpers for field validation.
 */
#include "OptionPanelRegistry.h"

#include "Alert.h"

bool OptionPanelDescription::isBlank(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().isEmpty();
    case QMetaType::QByteArray:
        return value.toByteArray().isEmpty();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return value.toMap().isEmpty();
    case QMetaType::QVariantHash:
        return value.toHash().isEmpty();
    // Numbers and booleans count as filled in: 0 and false are not blank.
    default:
        return false;
    }
}

void OptionPanelDescription::showValidationAlert(const QString& sentence)
{
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = sentence;
    alert.run();
}

OptionPanelRegistry& OptionPanelRegistry::shared()
{
    static OptionPanelRegistry registry;
    return registry;
}

void OptionPanelRegistry::registerPanel(const OptionPanelDescription& description)
{
    // A second registration under the same name replaces the first; callers that still hold the
    // old description keep it alive through their shared pointer.
    m_panels.insert(description.optionsNib, std::make_shared<const OptionPanelDescription>(description));
}

void OptionPanelRegistry::registerWidgetFactory(const QString& optionsNib, WidgetFactory factory)
{
    m_factories.insert(optionsNib, std::move(factory));
}

void OptionPanelRegistry::unregisterPanel(const QString& optionsNib)
{
    m_panels.remove(optionsNib);
    m_factories.remove(optionsNib);
}

bool OptionPanelRegistry::hasPanel(const QString& optionsNib) const
{
    return m_panels.contains(optionsNib);
}

std::shared_ptr<const OptionPanelDescription> OptionPanelRegistry::panel(const QString& optionsNib) const
{
    // Gives a null pointer for a name that is not registered.
    return m_panels.value(optionsNib);
}

bool OptionPanelRegistry::hasWidgetFactory(const QString& optionsNib) const
{
    return m_factories.contains(optionsNib);
}

QObject* OptionPanelRegistry::newPanelWidget(const QString& optionsNib, const ActionFilePtr& actionFile) const
{
    const auto it = m_factories.constFind(optionsNib);
    return it == m_factories.constEnd() ? nullptr : (*it)(actionFile);
}
