#pragma once

#include "ActionViewController.h"

#include <QString>

// Option panels the configuration tests register: a login kept in the keychain (server, user
// name, password) and a plain panel with one text field and a default written in displayView().
class TestLoginViewController : public ActionViewController {
    Q_OBJECT
public:
    static inline const QString Nib = QStringLiteral("TestLogin");
    TestLoginViewController();
    static OptionPanelDescription description();
    // How often the panel was asked to validate.
    static inline int s_validations = 0;

    bool validateFields() override;

protected:
    QWidget* createView() override;
};

class TestPlainViewController : public ActionViewController {
    Q_OBJECT
public:
    static inline const QString Nib = QStringLiteral("TestPlain");
    TestPlainViewController();
    static OptionPanelDescription description();

    void displayView() override;

protected:
    QWidget* createView() override;
};

// Registers both panels; unregisterTestPanels() removes them.
void registerTestPanels();
void unregisterTestPanels();
