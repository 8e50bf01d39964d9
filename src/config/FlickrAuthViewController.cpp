#include "FlickrAuthViewController.h"
#include "ui_FlickrAuthViewController.h"

#include "Fade.h"
#include "GridDatabase.h"
#include "NotificationCenter.h"
#include "PanelSupport.h"
#include "Spinner.h"
#include "Task.h"

#include <QLabel>
#include <QPushButton>

namespace {
const QString AuthorizeTitle = QStringLiteral("Authorize");
const QString FinishTitle = QStringLiteral("Finish Authorization");
} // namespace

FlickrAuthViewController::FlickrAuthViewController() : ActionViewController(QStringLiteral("FlickrAuth"))
{
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("QVTaskFinished"), nullptr,
                                                    [this](const Notification& n) { flickrAuthTaskFinished(n); });
}

FlickrAuthViewController::~FlickrAuthViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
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
    m_authorize = ui.authorize;
    m_spinner = ui.spinner;
    m_authorizedSuccess = ui.authorizedSuccess;
    m_authorizeControls = ui.authorizeControls;
    m_infoLabel = ui.infoLabel;
    PanelSupport::showImage(ui.successImage, QStringLiteral("authorized"), 32);
    connect(m_authorize, &QPushButton::clicked, this, &FlickrAuthViewController::authorize);
    return view;
}

void FlickrAuthViewController::displayView()
{
    loadView();
    if (PanelSupport::isBlank(objectController()->value(QStringLiteral("auth_token")))) {
        redoAuthorize();
        return;
    }
    m_authorize->setEnabled(true);
    m_authorize->setHidden(true);
    m_spinner->stopAnimation();
    m_authorizeControls->setHidden(true);
    Fade::setHidden(m_authorizedSuccess, false, false);
}

void FlickrAuthViewController::redoAuthorize()
{
    loadView();
    m_authorize->setText(AuthorizeTitle);
    m_infoLabel->setText(QStringLiteral("Quorvane requires authorization to upload images to your Flickr account."));
    m_spinner->move(SpinnerX, m_spinner->y());
    m_authorize->resize(ButtonWidth, m_authorize->height());
    m_authorize->setEnabled(true);
    m_authorize->setHidden(false);
    m_spinner->stopAnimation();
    m_authorizeControls->setHidden(false);
    m_authorizedSuccess->setHidden(true);
}

void FlickrAuthViewController::authorize()
{
    if (!actionFile() || !actionFile()->handlesAuthorize())
        return;
    m_authorizeClicked = true;
    std::shared_ptr<Task> task;
    if (m_authorize->text() == AuthorizeTitle) {
        m_authorize->setEnabled(false);
        m_spinner->startAnimation();
        const bool stored = GridDatabase::sharedGridDatabase().getNumActionsWithType(UploadType) > 0;
        objectController()->setValue(QStringLiteral("fresh_auth"), stored ? QStringLiteral("1") : QStringLiteral("0"));
        task = Task::create();
        task->setEvent(QStringLiteral("authorize"));
        m_authorizeTask = task;
    } else if (m_authorize->text() == FinishTitle) {
        objectController()->setValue(QStringLiteral("frob_id"), m_frobID);
        m_spinner->startAnimation();
        m_authorize->setEnabled(false);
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

void FlickrAuthViewController::flickrAuthTaskFinished(const Notification& notification)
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
    if (message.isEmpty() || command.startsWith(QStringLiteral("Error"))) {
        redoAuthorize();
        return;
    }
    if (isAuthorize) {
        m_frobID = message;
        m_authorize->setText(FinishTitle);
        m_authorize->resize(m_authorize->width() + FinishWidening, m_authorize->height());
        m_spinner->move(m_spinner->x() + FinishWidening, m_spinner->y());
        m_infoLabel->setText(QStringLiteral("After coming back from your browser, click Finish Authorization."));
    } else {
        m_authorizeControls->setHidden(true);
        Fade::setHidden(m_authorizedSuccess, false, true);
        objectController()->setValue(QStringLiteral("auth_token"), message);
    }
    m_authorizeClicked = false;
    m_authorize->setEnabled(true);
    m_authorize->setHidden(false);
    m_spinner->stopAnimation();
}
