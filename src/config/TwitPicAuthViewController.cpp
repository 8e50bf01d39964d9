/*
 * Takes the user through a TwitPic authorization in two steps on top of the shared two-step flow.
 * The first answer is a web address, which opens in the browser while the panel turns to its pin
 * code stage; the pin the user brings back goes into the option values for the second step. The
 * answer to that step is stored as the access token, the one value validation asks for.
 */
#include "TwitPicAuthViewController.h"
#include "ui_TwitPicAuthViewController.h"

#include "Alert.h"
#include "Fade.h"
#include "NotificationCenter.h"
#include "PanelSupport.h"
#include "Spinner.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <QLineEdit>
#include <QUrl>

TwitPicAuthViewController::TwitPicAuthViewController()
    : TwoStepAuthViewController(
          QStringLiteral("TwitPicAuth"), QStringLiteral("access_token"),
          QStringLiteral("Quorvane requires authorization to upload images to your TwitPic account."))
{
    // The handler passes the notification on to the inherited stepFinished.
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("QVTaskFinished"), nullptr,
                                                    [this](const Notification& n) { twitpicAuthTaskFinished(n); });
}

OptionPanelDescription TwitPicAuthViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("TwitPicAuth");
    const QList<PanelSupport::FieldCheck> checks = {
        {QStringLiteral("access_token"), QStringLiteral("You must authorize with your Twitter account.")},
    };
    panel.validateFields = [checks](const QVariantMap& values) { return PanelSupport::checkFields(values, checks); };
    // Read at every task, so that keys set later reach the next task.
    panel.constantVariables = [] {
        const UserDefaults& defaults = UserDefaults::standard();
        return QVariantMap{
            {QStringLiteral("consumer_key"), defaults.stringForKey(ConsumerKeySetting)},
            {QStringLiteral("consumer_secret"), defaults.stringForKey(ConsumerSecretSetting)},
            {QStringLiteral("api_key"), defaults.stringForKey(ApiKeySetting)},
        };
    };
    return panel;
}

QWidget* TwitPicAuthViewController::createView()
{
    auto* view = new QWidget;
    Ui::TwitPicAuthOptionsView ui;
    ui.setupUi(view);
    takeWidgets(ui);
    // The pin field belongs to this panel alone, so it is taken here, apart from the widgets
    // takeWidgets collects.
    m_pinCode = ui.pinCode;
    return view;
}

void TwitPicAuthViewController::redoAuthorize()
{
    TwoStepAuthViewController::redoAuthorize();
    // Undoes the move made in authorizeAnswered. The pin is cleared as well, so that one from an
    // earlier attempt can't be sent with the new one.
    m_authorize->move(ButtonX, m_authorize->y());
    m_pinCode->clear();
    m_pinCode->setHidden(true);
}

bool TwitPicAuthViewController::prepareStep(Step step)
{
    // The pin is demanded for the token step alone, since the user has none before the browser
    // page has been opened. Answering false ends the method before the inherited preparation runs.
    if (step == Step::GetToken) {
        if (m_pinCode->text().isEmpty()) {
            Alert alert;
            alert.style = Alert::Style::Critical;
            alert.title = QStringLiteral("Missing Information");
            alert.text = QStringLiteral("Please enter the pin code from Twitter.");
            alert.buttons = {QStringLiteral("OK")};
            alert.run(m_authorize->window());
            return false;
        }
        // Stored before the inherited preparation, so the pin is already among the option values
        // when that runs.
        objectController()->setValue(QStringLiteral("pincode"), m_pinCode->text());
    }
    return TwoStepAuthViewController::prepareStep(step);
}

void TwitPicAuthViewController::twitpicAuthTaskFinished(const Notification& notification)
{
    stepFinished(notification);
}

// Only a web page may be opened from a script's answer.
bool TwitPicAuthViewController::acceptsAuthorizeAnswer(const QString& message) const
{
    // A plain error text such as "Failed" has no scheme and is refused, as is an ftp address or an
    // http one without a host.
    const QUrl url(message, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.host().isEmpty();
}

void TwitPicAuthViewController::authorizeAnswered(const QString& message)
{
    // Parsed in the same strict mode as in acceptsAuthorizeAnswer, so the address opened is read
    // just as the one checked.
    Workspace::openURL(QUrl(message, QUrl::StrictMode));
    m_authorize->setHidden(true);
    m_authorize->move(WaitingButtonX, m_authorize->y());
    m_pinCode->setHidden(false);
    m_authorize->setText(FinishTitle);
    // The button's x position is fixed, but this widening and the spinner's shift below add to the
    // present geometry, so the layout has to be reset before this runs for another attempt.
    m_authorize->resize(m_authorize->width() + FinishWidening, m_authorize->height());
    m_infoLabel->setText(QStringLiteral("Copy and paste the pin code from Twitter then click Finish Authorization."));
    m_spinner->move(m_spinner->x() + WaitingSpinnerShift, m_spinner->y());
}

void TwitPicAuthViewController::tokenAnswered(const QString& message)
{
    m_authorize->setHidden(true);
    m_spinner->stopAnimation();
    m_authorizeControls->setHidden(true);
    Fade::setHidden(m_authorizedSuccess, false, true);
    // This is the key the description's check looks at, so a message that isn't blank makes the
    // panel pass validation from here on. Fields bound to the key and listeners to valueChanged
    // are told as well.
    objectController()->setValue(QStringLiteral("access_token"), message);
}
