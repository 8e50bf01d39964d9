#pragma once

#include "LoginViewController.h"

// A user name and an API key kept in the keychain, as a login is.
class UsernameAPIKeyViewController : public LoginViewController {
    Q_OBJECT
public:
    UsernameAPIKeyViewController();
    static OptionPanelDescription description();

protected:
    QWidget* createView() override;
};
