/*
 * Runs sign-in as a small state machine whose state is the step button's title. authorize() reads
 * the title to pick the task, stepFinished() hands a usable answer to the subclass, and
 * redoAuthorize() returns to the first step after a failure. A subclass reaches the second step by
 * setting FinishTitle on the button. The widget pointers stay null until takeWidgets has run.
 */
#include "TwoStepAuthViewController.h"

#include "Fade.h"
#include "NotificationCenter.h"
#include "Spinner.h"
#include "Task.h"

TwoStepAuthViewController::TwoStepAuthViewController(const QString& optionsNib, QString tokenKey,
                                                     QString unauthorisedText)
    : ActionViewController(optionsNib), m_tokenKey(std::move(tokenKey)), m_unauthorisedText(std::move(unauthorisedText))
{
}

TwoStepAuthViewController::~TwoStepAuthViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void TwoStepAuthViewController::displayView()
{
    loadView();
    // The stored token alone decides; the reset goes through the virtual redoAuthorize, so a
    // subclass's own reset runs too.
    if (PanelSupport::isBlank(objectController()->value(m_tokenKey))) {
        redoAuthorize();
        return;
    }
    m_authorize->setEnabled(true);
    m_authorize->setHidden(true);
    m_spinner->stopAnimation();
    m_authorizeControls->setHidden(true);
    Fade::setHidden(m_authorizedSuccess, false, false);
}

void TwoStepAuthViewController::redoAuthorize()
{
    loadView();
    m_authorize->setText(AuthorizeTitle);
    m_infoLabel->setText(m_unauthorisedText);
    m_spinner->move(SpinnerX, m_spinner->y());
    m_authorize->resize(ButtonWidth, m_authorize->height());
    m_authorize->setEnabled(true);
    m_authorize->setHidden(false);
    m_spinner->stopAnimation();
    m_authorizeControls->setHidden(false);
    m_authorizedSuccess->setHidden(true);
}

bool TwoStepAuthViewController::prepareStep(Step)
{
    // Keeps a second press from starting another task meanwhile; stepFinished or redoAuthorize
    // turns the button back on.
    m_authorize->setEnabled(false);
    m_spinner->startAnimation();
    return true;
}

void TwoStepAuthViewController::authorize()
{
    if (!actionFile() || !actionFile()->handlesAuthorize())
        return;
    m_authorizeClicked = true;
    Step step;
    if (m_authorize->text() == AuthorizeTitle)
        step = Step::Authorize;
    else if (m_authorize->text() == FinishTitle)
        step = Step::GetToken;
    else
        return;
    if (!prepareStep(step))
        return;
    // Set up after prepareStep, so that option values it changes reach the task's variables, and
    // stored in its member before run(), so that stepFinished can recognise it.
    std::shared_ptr<Task> task = Task::create();
    task->setEvent(step == Step::Authorize ? QStringLiteral("authorize") : QStringLiteral("get_token"));
    (step == Step::Authorize ? m_authorizeTask : m_getTokenTask) = task;
    task->setActionFile(actionFile());
    task->setVariables(objectController()->content());
    task->run();
}

void TwoStepAuthViewController::stepFinished(const Notification& notification)
{
    if (!actionFile() || !actionFile()->handlesAuthorize() || !m_authorizeClicked)
        return;
    Task* task = PanelSupport::taskOf(notification);
    // The member is tested first because a null task would otherwise equal a step that has not
    // started.
    const bool isAuthorize = m_authorizeTask && task == m_authorizeTask.get();
    const bool isGetToken = m_getTokenTask && task == m_getTokenTask.get();
    if (!isAuthorize && !isGetToken)
        return;
    const QString message = notification.userInfo.value(QStringLiteral("lastMessage")).toString();
    const QString command = notification.userInfo.value(QStringLiteral("lastCommand")).toString();
    if (message.isEmpty() || command.startsWith(QStringLiteral("Error")) ||
        (isAuthorize && !acceptsAuthorizeAnswer(message))) {
        redoAuthorize();
        return;
    }
    if (isAuthorize)
        authorizeAnswered(message);
    else
        tokenAnswered(message);
    m_authorize->setEnabled(true);
    m_authorize->setHidden(false);
    m_spinner->stopAnimation();
}
