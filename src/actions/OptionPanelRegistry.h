#pragma once

#include "ActionFile.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// What the program knows about an option panel without showing it. Panels are also used
// without a window (whether the action keeps a secret, the keychain item of a grid action, the
// constant variables of a task), so everything here depends on the option values alone.
struct OptionPanelDescription {
    using NameFunction = std::function<QString(const QVariantMap& optionValues)>;

    // The OptionsNIB name the panel is registered under ("Login").
    QString optionsNib;
    // True when one option value is a secret kept in the keychain; then the three name
    // functions must be set.
    bool needsKeychainStorage = false;
    NameFunction keychainServiceName;
    // Null when the account's option value is absent.
    NameFunction keychainAccountName;
    NameFunction keychainPasswordKey;
    // Checks the values; on the first failure shows the validation alert and answers false.
    // Unset means always valid.
    std::function<bool(const QVariantMap& optionValues)> validateFields;
    // Fixed variables added to every task of the action, read anew for each task (they may come
    // from settings); none when unset.
    std::function<QVariantMap()> constantVariables;

    bool hasKeychainNames() const { return keychainServiceName && keychainAccountName && keychainPasswordKey; }
    bool validate(const QVariantMap& optionValues) const { return !validateFields || validateFields(optionValues); }

    // Missing, a zero-length string or an empty collection.
    static bool isBlank(const QVariant& value);
    // The alert of a failed field check: the sentence as title, no message, one "OK".
    static void showValidationAlert(const QString& sentence);
};

// The option panels, by OptionsNIB name. The widget-free descriptions and the panel widgets are
// registered apart: the configuration code adds the widget factories.
class OptionPanelRegistry {
public:
    // Makes the panel widget for an action; the caller owns it.
    using WidgetFactory = std::function<QObject*(const ActionFilePtr& actionFile)>;

    static OptionPanelRegistry& shared();

    void registerPanel(const OptionPanelDescription& description);
    void registerWidgetFactory(const QString& optionsNib, WidgetFactory factory);
    void unregisterPanel(const QString& optionsNib);

    bool hasPanel(const QString& optionsNib) const;
    std::shared_ptr<const OptionPanelDescription> panel(const QString& optionsNib) const;
    bool hasWidgetFactory(const QString& optionsNib) const;
    // Null without a factory.
    QObject* newPanelWidget(const QString& optionsNib, const ActionFilePtr& actionFile) const;

private:
    QHash<QString, std::shared_ptr<const OptionPanelDescription>> m_panels;
    QHash<QString, WidgetFactory> m_factories;
};
