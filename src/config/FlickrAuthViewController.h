#pragma once

#include "TwoStepAuthViewController.h"

// Two-step authorisation with the photo service, each step a task of the action's own script:
// "authorize" answers a frob (the user authorises in the browser meanwhile), "get_token" trades it
// for the token kept under "auth_token".
class FlickrAuthViewController : public TwoStepAuthViewController {
    Q_OBJECT
public:
    static inline const QString UploadType = QStringLiteral("Flickr Upload");

    FlickrAuthViewController();
    static OptionPanelDescription description();

    void flickrAuthTaskFinished(const Notification& notification);

    const QString& frobID() const { return m_frobID; }

protected:
    QWidget* createView() override;
    bool prepareStep(Step step) override;
    void authorizeAnswered(const QString& message) override;
    void tokenAnswered(const QString& message) override;

private:
    QString m_frobID;
};
