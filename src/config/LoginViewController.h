#pragma once

#include "ActionViewController.h"

#include <memory>

class QLabel;

namespace Ui {
class LoginOptionsView;
}

// A user name and a password kept in the keychain under "Quorvane Login" and the user name.
class LoginViewController : public ActionViewController {
    Q_OBJECT
public:
    static inline const QString KeychainService = QStringLiteral("Quorvane Login");

    LoginViewController();
    ~LoginViewController() override;
    static OptionPanelDescription description();

    QVariantMap saveOptions() override;
    void displayView() override;

    QLabel* viewTitle() const { return m_viewTitle; }
    QWidget* genericUserImages() const { return m_genericUserImages; }
    QLabel* loginImage() const { return m_loginImage; }

protected:
    // For panels of the same kind with another secret ("api_key") and interface file.
    LoginViewController(const QString& optionsNib, const QString& secretKey);
    // The panel's description with its secret key and the sentence for a blank secret.
    static OptionPanelDescription loginDescription(const QString& optionsNib, const QString& secretKey,
                                                   const QString& blankSecretSentence);
    QWidget* createView() override;
    void takeHeader(QLabel* viewTitle, QWidget* genericUserImages, QLabel* loginImage);

private:
    QString m_secretKey;
    QLabel* m_viewTitle = nullptr;
    QWidget* m_genericUserImages = nullptr;
    QLabel* m_loginImage = nullptr;
};
