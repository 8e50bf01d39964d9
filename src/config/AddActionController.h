#pragma once

#include "ActionFile.h"

#include <QList>
#include <QObject>
#include <QPointer>

class ActionConfigController;
struct Notification;
struct OpenPanel;

// Turns an installed action into a new tile: at once for actions that need no configuration,
// after a folder or application choice for the chooser actions, or through the add/edit window.
// One shared instance keeps every window it opened until that window's own
// "QVActionConfigFinished".
class AddActionController : public QObject {
    Q_OBJECT
public:
    static constexpr double AlertDelay = 0.2;
    static inline const QString ApplicationsFolder = QStringLiteral("/usr/share/applications");

    static AddActionController& sharedAddActionController();

    AddActionController();
    ~AddActionController() override;

    void addAction(const ActionFilePtr& actionFile);
    void createActionWithFolder(const ActionFilePtr& actionFile);
    void createActionWithApplication(const ActionFilePtr& actionFile);
    void handlePanelCompletion(const OpenPanel& panel, const ActionFilePtr& actionFile);
    void configFinished(const Notification& notification);

    // The windows it keeps, oldest first.
    QList<ActionConfigController*> actionConfigControllers() const;

private:
    QList<QPointer<ActionConfigController>> m_actionConfigControllers;
};
