#pragma once

#include "ActionViewController.h"

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class Spinner;
class Task;
struct Notification;

// PIN authorisation in two steps, each a task of the action's own script: "authorize" answers the
// address of the authorisation page, which opens in the browser; the user types the PIN shown
// there and "get_token" trades it for the token kept under "access_token". Every task of the
// action gets the service keys from the settings.
class TwitPicAuthViewController : public ActionViewController {
    Q_OBJECT
public:
    static inline const QString ConsumerKeySetting = QStringLiteral("TwitPicConsumerKey");
    static inline const QString ConsumerSecretSetting = QStringLiteral("TwitPicConsumerSecret");
    static inline const QString ApiKeySetting = QStringLiteral("TwitPicAPIKey");
    static constexpr int ButtonWidth = 90;
    static constexpr int FinishWidening = 66;
    static constexpr int ButtonX = 14;
    static constexpr int WaitingButtonX = 118;
    static constexpr int SpinnerX = 105;
    static constexpr int WaitingSpinnerShift = 170;

    TwitPicAuthViewController();
    ~TwitPicAuthViewController() override;
    static OptionPanelDescription description();

    void displayView() override;
    void authorize();
    void redoAuthorize();
    void twitpicAuthTaskFinished(const Notification& notification);

    QPushButton* authorizeButton() const { return m_authorize; }
    Spinner* spinner() const { return m_spinner; }
    QWidget* authorizedSuccess() const { return m_authorizedSuccess; }
    QWidget* authorizeControls() const { return m_authorizeControls; }
    QLabel* infoLabel() const { return m_infoLabel; }
    QLineEdit* pinCode() const { return m_pinCode; }
    const std::shared_ptr<Task>& authorizeTask() const { return m_authorizeTask; }
    const std::shared_ptr<Task>& getTokenTask() const { return m_getTokenTask; }
    bool authorizeClicked() const { return m_authorizeClicked; }

protected:
    QWidget* createView() override;

private:
    QPushButton* m_authorize = nullptr;
    Spinner* m_spinner = nullptr;
    QWidget* m_authorizedSuccess = nullptr;
    QWidget* m_authorizeControls = nullptr;
    QLabel* m_infoLabel = nullptr;
    QLineEdit* m_pinCode = nullptr;
    std::shared_ptr<Task> m_authorizeTask;
    std::shared_ptr<Task> m_getTokenTask;
    bool m_authorizeClicked = false;
};
