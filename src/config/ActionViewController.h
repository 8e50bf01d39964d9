#pragma once

#include "ActionFile.h"
#include "ObjectController.h"
#include "OptionPanelRegistry.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The base of every option panel: a controller with its view from the panel's own interface
// file, the option dictionary in an ObjectController, and the answers that must agree whether the
// panel is shown or not (keychain names, validation, constant variables), taken from the panel's
// registered OptionPanelDescription. A panel subclass makes its view in createView() and may
// refine the other operations.
class ActionViewController : public QObject {
    Q_OBJECT
public:
    explicit ActionViewController(const QString& optionsNib, QObject* parent = nullptr);
    ~ActionViewController() override;

    const QString& optionsNib() const { return m_optionsNib; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

    // The view, made from the interface file on first request; its bound fields are filled from
    // the content. The panel keeps it unless a window takes it (then the window deletes it).
    QWidget* view();
    void loadView();
    bool isViewLoaded() const { return !m_view.isNull(); }

    // The option values to store: as a rule the object controller's content itself.
    virtual QVariantMap saveOptions();
    ObjectController* objectController() const { return m_objectController; }
    void setObjectController(ObjectController* controller);
    // Prepares the view once the content is set.
    virtual void displayView() {}
    // Checks the fields; on the first failure shows the validation alert and answers false.
    virtual bool validateFields();
    virtual bool needsKeychainStorage() const;
    virtual std::optional<QVariantMap> constantVariables() const;
    // Whether the three keychain names are given.
    virtual bool implementsKeychainMethods() const;
    virtual QString keychainServiceName() const;
    // Null when the option is absent.
    virtual QString keychainAccountName() const;
    virtual QString keychainPasswordKey() const;

    ActionFilePtr actionFile() const { return m_actionFile; }
    void setActionFile(const ActionFilePtr& actionFile) { m_actionFile = actionFile; }

    // The panel's registered description; null when it was unregistered.
    std::shared_ptr<const OptionPanelDescription> description() const;

    // Registers a panel: its description and a factory that makes `Panel` with plain construction.
    template <class Panel> static void registerPanel(const OptionPanelDescription& description)
    {
        OptionPanelRegistry::shared().registerPanel(description);
        OptionPanelRegistry::shared().registerWidgetFactory(description.optionsNib,
                                                            [](const ActionFilePtr& actionFile) -> QObject* {
                                                                auto* panel = new Panel;
                                                                panel->setActionFile(actionFile);
                                                                return panel;
                                                            });
    }

protected:
    // Makes the view from the panel's interface file; the base makes an empty view.
    virtual QWidget* createView();

private:
    QString m_optionsNib;
    QString m_title;
    QPointer<QWidget> m_view;
    QPointer<ObjectController> m_objectController;
    ActionFilePtr m_actionFile;
};
