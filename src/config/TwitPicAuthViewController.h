#pragma once

#include "TwoStepAuthViewController.h"

class QLineEdit;

// PIN authorisation in two steps, each a task of the action's own script: "authorize" answers the
// address of the authorisation page, which opens in the browser; the user types the PIN shown
// there and "get_token" trades it for the token kept under "access_token". Every task of the
// action gets the service keys from the settings.
class TwitPicAuthViewController : public TwoStepAuthViewController {
    Q_OBJECT
public:
    static inline const QString ConsumerKeySetting = QStringLiteral("TwitPicConsumerKey");
    static inline const QString ConsumerSecretSetting = QStringLiteral("TwitPicConsumerSecret");
    static inline const QString ApiKeySetting = QStringLiteral("TwitPicAPIKey");
    static constexpr int ButtonX = 14;
    static constexpr int WaitingButtonX = 118;
    static constexpr int WaitingSpinnerShift = 170;

    TwitPicAuthViewController();
    static OptionPanelDescription description();

    void redoAuthorize() override;
    void twitpicAuthTaskFinished(const Notification& notification);

    QLineEdit* pinCode() const { return m_pinCode; }

protected:
    QWidget* createView() override;
    bool prepareStep(Step step) override;
    bool acceptsAuthorizeAnswer(const QString& message) const override;
    void authorizeAnswered(const QString& message) override;
    void tokenAnswered(const QString& message) override;

private:
    QLineEdit* m_pinCode = nullptr;
};
