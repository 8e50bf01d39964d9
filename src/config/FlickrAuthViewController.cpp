/*
 * Supplies the Flickr parts of a two-step authorization whose common flow is in the base class.
 * The answer to the first step is held in m_frobID and placed among the option values for the
 * second step. The answer to the second is stored as auth_token, the value that the panel's
 * validation demands. Finished tasks arrive as notifications and are passed to stepFinished().
 */
#include "FlickrAuthViewController.h"
#include "ui_FlickrAuthViewController.h"

#include "Fade.h"
#include "GridDatabase.h"
#include "NotificationCenter.h"
#include "PanelSupport.h"
#include "Spinner.h"

FlickrAuthViewController::FlickrAuthViewController()
    : TwoStepAuthViewController(
          QStringLiteral("FlickrAuth"), QStringLiteral("auth_token"),
          QStringLiteral("Quorvane requires authorization to upload images to your Flickr account."))
{
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("QVTaskFinished"), nullptr,
                                                    [this](const Notification& n) { flickrAuthTaskFinished(n); });
}

OptionPanelDescription FlickrAuthViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("FlickrAuth");
    const QList<PanelSupport::FieldCheck> checks = {
        {QStringLiteral("auth_token"), QStringLiteral("You must authorize with your Flickr account.")},
    };
    panel.validateFields = [checks](const QVariantMap& values) { return PanelSupport::checkFields(values, checks); };
    return panel;
}

QWidget* FlickrAuthViewController::createView()
{
    auto* view = new QWidget;
    Ui::FlickrAuthOptionsView ui;
    ui.setupUi(view);
    takeWidgets(ui);
    return view;
}

bool FlickrAuthViewController::prepareStep(Step step)
{
    if (step == Step::Authorize) {
        TwoStepAuthViewController::prepareStep(step);
        // One stored action of this type is enough for "1"; a count of zero gives "0".
        const bool stored = GridDatabase::sharedGridDatabase().getNumActionsWithType(UploadType) > 0;
        objectController()->setValue(QStringLiteral("fresh_auth"), stored ? QStringLiteral("1") : QStringLiteral("0"));
    } else {
        // Set before the base class prepares the step, so the frob is already among the values at
        // that point.
        objectController()->setValue(QStringLiteral("frob_id"), m_frobID);
        TwoStepAuthViewController::prepareStep(step);
    }
    return true;
}

void FlickrAuthViewController::flickrAuthTaskFinished(const Notification& notification)
{
    stepFinished(notification);
}

void FlickrAuthViewController::authorizeAnswered(const QString& message)
{
    m_frobID = message;
    m_authorize->setText(FinishTitle);
    // The button grows and the spinner moves right by the same amount, which keeps the gap between
    // them.
    m_authorize->resize(m_authorize->width() + FinishWidening, m_authorize->height());
    m_spinner->move(m_spinner->x() + FinishWidening, m_spinner->y());
    m_infoLabel->setText(QStringLiteral("After coming back from your browser, click Finish Authorization."));
    setAuthorizeClicked(false);
}

void FlickrAuthViewController::tokenAnswered(const QString& message)
{
    m_authorizeControls->setHidden(true);
    Fade::setHidden(m_authorizedSuccess, false, true);
    // From here on the check in description() finds a token and lets the panel pass.
    objectController()->setValue(QStringLiteral("auth_token"), message);
    setAuthorizeClicked(false);
}
