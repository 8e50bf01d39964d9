#pragma once

#include "ActionViewController.h"

#include <memory>

class ConnectionTest;
class QLineEdit;
class QPushButton;
class Spinner;
class Task;

// Server, port, user name and password of an FTP, SFTP or SCP upload. The password is kept in the
// keychain under the server and user name; SSH uploads may leave it blank (key login), which the
// option "blank_password" records. Test Connection runs the action with "test_connection".
class ExtendedLoginViewController : public ActionViewController {
    Q_OBJECT
public:
    ExtendedLoginViewController();
    ~ExtendedLoginViewController() override;
    static OptionPanelDescription description();

    QVariantMap saveOptions() override;
    void displayView() override;
    bool validateFields() override;
    void testConnection();

    bool isSshUpload() const;
    bool isFtpUpload() const;

    QLineEdit* port() const { return m_port; }
    QLineEdit* password() const { return m_password; }
    QPushButton* testConnectionButton() const { return m_testConnection; }
    Spinner* spinner() const { return m_spinner; }
    ConnectionTest* connectionTest() const { return m_connectionTest; }

protected:
    QWidget* createView() override;

private:
    QLineEdit* m_port = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_testConnection = nullptr;
    Spinner* m_spinner = nullptr;
    ConnectionTest* m_connectionTest = nullptr;
};
