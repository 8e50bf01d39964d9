#pragma once

#include "ActionViewController.h"
#include "PanelSupport.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

class Spinner;
class Task;
struct Notification;

// An option panel that authorises in two steps, each a task of the action's own script: "authorize",
// then "get_token", whose answer is the token kept under the panel's token key. The step button's
// title tells which step a press starts; an empty answer or an "Error" sends the panel back to its
// unauthorised state.
class TwoStepAuthViewController : public ActionViewController {
    Q_OBJECT
public:
    static inline const QString AuthorizeTitle = QStringLiteral("Authorize");
    static inline const QString FinishTitle = QStringLiteral("Finish Authorization");
    static constexpr int ButtonWidth = 90;
    static constexpr int FinishWidening = 66;
    static constexpr int SpinnerX = 105;

    ~TwoStepAuthViewController() override;

    void displayView() override;
    void authorize();
    virtual void redoAuthorize();

    QPushButton* authorizeButton() const { return m_authorize; }
    Spinner* spinner() const { return m_spinner; }
    QWidget* authorizedSuccess() const { return m_authorizedSuccess; }
    QWidget* authorizeControls() const { return m_authorizeControls; }
    QLabel* infoLabel() const { return m_infoLabel; }
    const std::shared_ptr<Task>& authorizeTask() const { return m_authorizeTask; }
    const std::shared_ptr<Task>& getTokenTask() const { return m_getTokenTask; }
    bool authorizeClicked() const { return m_authorizeClicked; }

protected:
    enum class Step { Authorize, GetToken };

    TwoStepAuthViewController(const QString& optionsNib, QString tokenKey, QString unauthorisedText);

    // Takes the widgets every such interface file has, by their names.
    template <class Ui> void takeWidgets(const Ui& ui)
    {
        m_authorize = ui.authorize;
        m_spinner = ui.spinner;
        m_authorizedSuccess = ui.authorizedSuccess;
        m_authorizeControls = ui.authorizeControls;
        m_infoLabel = ui.infoLabel;
        PanelSupport::showImage(ui.successImage, QStringLiteral("authorized"), 32);
        connect(m_authorize, &QPushButton::clicked, this, &TwoStepAuthViewController::authorize);
    }

    // Readies a step before its task runs (the button off, the spinner on); false starts nothing.
    virtual bool prepareStep(Step step);
    // Whether the first step's answer can be used; a refused one fails the step.
    virtual bool acceptsAuthorizeAnswer(const QString&) const { return true; }
    virtual void authorizeAnswered(const QString& message) = 0;
    virtual void tokenAnswered(const QString& message) = 0;
    // The end of a task: only the panel's own step tasks after a press count.
    void stepFinished(const Notification& notification);
    void setAuthorizeClicked(bool clicked) { m_authorizeClicked = clicked; }

    QPushButton* m_authorize = nullptr;
    Spinner* m_spinner = nullptr;
    QWidget* m_authorizedSuccess = nullptr;
    QWidget* m_authorizeControls = nullptr;
    QLabel* m_infoLabel = nullptr;

private:
    QString m_tokenKey;
    QString m_unauthorisedText;
    std::shared_ptr<Task> m_authorizeTask;
    std::shared_ptr<Task> m_getTokenTask;
    bool m_authorizeClicked = false;
};
