#pragma once

#include "ActionViewController.h"

class QLabel;

// The photo service's user name and password, the password in the keychain under "ImageShack";
// every task of the action also gets the service's API key from the settings.
class ImageShackViewController : public ActionViewController {
    Q_OBJECT
public:
    static inline const QString KeychainService = QStringLiteral("ImageShack");
    static inline const QString ApiKeySetting = QStringLiteral("ImageShackAPIKey");
    static inline const QString WebSiteSetting = QStringLiteral("ImageShackWebSite");

    ImageShackViewController();
    static OptionPanelDescription description();

    void displayView() override;
    QLabel* signupLink() const { return m_signupLink; }

protected:
    QWidget* createView() override;

private:
    QLabel* m_signupLink = nullptr;
};
