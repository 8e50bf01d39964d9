#pragma once

#include "ActionViewController.h"

#include <memory>

class QLabel;
class QPushButton;
class Spinner;
class Task;
struct Notification;

// Two-step authorisation with the photo service, each step a task of the action's own script:
// "authorize" answers a frob (the user authorises in the browser meanwhile), "get_token" trades it
// for the token kept under "auth_token".
class FlickrAuthViewController : public ActionViewController {
    Q_OBJECT
public:
    static inline const QString UploadType = QStringLiteral("Flickr Upload");
    static constexpr int ButtonWidth = 90;
    static constexpr int FinishWidening = 66;
    static constexpr int SpinnerX = 105;

    FlickrAuthViewController();
    ~FlickrAuthViewController() override;
    static OptionPanelDescription description();

    void displayView() override;
    void authorize();
    void redoAuthorize();
    void flickrAuthTaskFinished(const Notification& notification);

    QPushButton* authorizeButton() const { return m_authorize; }
    Spinner* spinner() const { return m_spinner; }
    QWidget* authorizedSuccess() const { return m_authorizedSuccess; }
    QWidget* authorizeControls() const { return m_authorizeControls; }
    QLabel* infoLabel() const { return m_infoLabel; }
    const std::shared_ptr<Task>& authorizeTask() const { return m_authorizeTask; }
    const std::shared_ptr<Task>& getTokenTask() const { return m_getTokenTask; }
    bool authorizeClicked() const { return m_authorizeClicked; }
    const QString& frobID() const { return m_frobID; }

protected:
    QWidget* createView() override;

private:
    QPushButton* m_authorize = nullptr;
    Spinner* m_spinner = nullptr;
    QWidget* m_authorizedSuccess = nullptr;
    QWidget* m_authorizeControls = nullptr;
    QLabel* m_infoLabel = nullptr;
    std::shared_ptr<Task> m_authorizeTask;
    std::shared_ptr<Task> m_getTokenTask;
    bool m_authorizeClicked = false;
    QString m_frobID;
};
