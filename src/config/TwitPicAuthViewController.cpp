#include "TwitPicAuthViewController.h"
#include "ui_TwitPicAuthViewController.h"

#include "Alert.h"
#include "Fade.h"
#include "NotificationCenter.h"
#include "PanelSupport.h"
#include "Spinner.h"
#include "Task.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace {
const QString AuthorizeTitle = QStringLiteral("Authorize");
const QString FinishTitle = QStringLiteral("Finish Authorization");

// Only a web page may be opened from a script's answer.
bool isWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.host().isEmpty();
}
} // namespace

TwitPicAuthViewController::TwitPicAuthViewController() : ActionViewController(QStringLiteral("TwitPicAuth"))
{
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("QVTaskFinished"), nullptr,
                                                    [this](const Notification& n) { twitpicAuthTaskFinished(n); });
}

TwitPicAuthViewController::~TwitPicAuthViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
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
    m_authorize = ui.authorize;
    m_spinner = ui.spinner;
    m_authorizedSuccess = ui.authorizedSuccess;
    m_authorizeControls = ui.authorizeControls;
    m_infoLabel = ui.infoLabel;
    m_pinCode = ui.pinCode;
    PanelSupport::showImage(ui.successImage, QStringLiteral("authorized"), 32);
    connect(m_authorize, &QPushButton::clicked, this, &TwitPicAuthViewController::authorize);
    return view;
}

void TwitPicAuthViewController::displayView()
{
    loadView();
    if (PanelSupport::isBlank(objectController()->value(QStringLiteral("access_token")))) {
        redoAuthorize();
        return;
    }
    m_authorize->setEnabled(true);
    m_authorize->setHidden(true);
    m_spinner->stopAnimation();
    m_authorizeControls->setHidden(true);
    Fade::setHidden(m_authorizedSuccess, false, false);
}

void TwitPicAuthViewController::redoAuthorize()
{
    loadView();
    m_authorize->setText(AuthorizeTitle);
    m_infoLabel->setText(QStringLiteral("Quorvane requires authorization to upload images to your TwitPic account."));
    m_authorize->move(ButtonX, m_authorize->y());
    m_spinner->move(SpinnerX, m_spinner->y());
    m_pinCode->clear();
    m_authorize->resize(ButtonWidth, m_authorize->height());
    m_authorize->setEnabled(true);
    m_authorize->setHidden(false);
    m_spinner->stopAnimation();
    m_authorizeControls->setHidden(false);
    m_authorizedSuccess->setHidden(true);
    m_pinCode->setHidden(true);
}

void TwitPicAuthViewController::authorize()
{
    if (!actionFile() || !actionFile()->handlesAuthorize())
        return;
    m_authorizeClicked = true;
    std::shared_ptr<Task> task;
    if (m_authorize->text() == AuthorizeTitle) {
        m_authorize->setEnabled(false);
        m_spinner->startAnimation();
        task = Task::create();
        task->setEvent(QStringLiteral("authorize"));
        m_authorizeTask = task;
    } else if (m_authorize->text() == FinishTitle) {
        if (m_pinCode->text().isEmpty()) {
            Alert alert;
            alert.style = Alert::Style::Critical;
            alert.title = QStringLiteral("Missing Information");
            alert.text = QStringLiteral("Please enter the pin code from Twitter.");
            alert.buttons = {QStringLiteral("OK")};
            alert.run(m_authorize->window());
            return;
        }
        m_spinner->startAnimation();
        m_authorize->setEnabled(false);
        objectController()->setValue(QStringLiteral("pincode"), m_pinCode->text());
        task = Task::create();
        task->setEvent(QStringLiteral("get_token"));
        m_getTokenTask = task;
    } else {
        return;
    }
    task->setActionFile(actionFile());
    task->setVariables(objectController()->content());
    task->run();
}

void TwitPicAuthViewController::twitpicAuthTaskFinished(const Notification& notification)
{
    if (!actionFile() || !actionFile()->handlesAuthorize() || !m_authorizeClicked)
        return;
    Task* task = PanelSupport::taskOf(notification);
    const bool isAuthorize = m_authorizeTask && task == m_authorizeTask.get();
    const bool isGetToken = m_getTokenTask && task == m_getTokenTask.get();
    if (!isAuthorize && !isGetToken)
        return;
    const QString message = notification.userInfo.value(QStringLiteral("lastMessage")).toString();
    const QString command = notification.userInfo.value(QStringLiteral("lastCommand")).toString();
    if (message.isEmpty() || command.startsWith(QStringLiteral("Error")) || (isAuthorize && !isWebAddress(message))) {
        redoAuthorize();
        return;
    }
    if (isGetToken) {
        m_authorize->setHidden(true);
        m_spinner->stopAnimation();
        m_authorizeControls->setHidden(true);
        Fade::setHidden(m_authorizedSuccess, false, true);
        objectController()->setValue(QStringLiteral("access_token"), message);
    } else {
        Workspace::openURL(QUrl(message, QUrl::StrictMode));
        m_authorize->setHidden(true);
        m_authorize->move(WaitingButtonX, m_authorize->y());
        m_pinCode->setHidden(false);
        m_authorize->setText(FinishTitle);
        m_authorize->resize(m_authorize->width() + FinishWidening, m_authorize->height());
        m_infoLabel->setText(
            QStringLiteral("Copy and paste the pin code from Twitter then click Finish Authorization."));
        m_spinner->move(m_spinner->x() + WaitingSpinnerShift, m_spinner->y());
    }
    m_authorize->setEnabled(true);
    m_authorize->setHidden(false);
    m_spinner->stopAnimation();
}
