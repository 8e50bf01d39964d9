#pragma once

#include "ActionViewController.h"

class ConnectionTest;
class QLineEdit;
class QPushButton;
class Spinner;

// Endpoint, access key id, secret access key, bucket and folder of uploads to the storage
// service. The secret is kept in the keychain under the service's US endpoint and the key id;
// "root_url", the public address of uploaded files, follows what the user types.
class AmazonS3LoginViewController : public ActionViewController {
    Q_OBJECT
public:
    static inline const QString UsEndpoint = QStringLiteral("s3.amazonaws.com");
    static inline const QString HelpPath = QStringLiteral("/quorvane/destinations/help/amazons3.php");

    AmazonS3LoginViewController();
    ~AmazonS3LoginViewController() override;
    static OptionPanelDescription description();

    void displayView() override;
    void testConnection();
    void amazonS3Help();
    // Typing in the server, bucket or folder field.
    void textDidChange(QLineEdit* field);

    QPushButton* testConnectionButton() const { return m_testConnection; }
    Spinner* spinner() const { return m_spinner; }
    QLineEdit* serverName() const { return m_serverName; }
    QLineEdit* bucketName() const { return m_bucketName; }
    QLineEdit* folder() const { return m_folder; }
    ConnectionTest* connectionTest() const { return m_connectionTest; }

protected:
    QWidget* createView() override;

private:
    QPushButton* m_testConnection = nullptr;
    Spinner* m_spinner = nullptr;
    QLineEdit* m_serverName = nullptr;
    QLineEdit* m_bucketName = nullptr;
    QLineEdit* m_folder = nullptr;
    ConnectionTest* m_connectionTest = nullptr;
};
