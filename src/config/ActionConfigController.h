#pragma once

#include "ActionFile.h"
#include "GridAction.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class ActionOptionsController;
class ImageWell;
class QLabel;
class QLineEdit;
class HttpReply;
class QProgressBar;
class QPushButton;
class QWidget;
struct Notification;

namespace Ui {
class ActionConfigController;
}

// The add/edit window of one grid action: its tile name, services key and icon, the action's
// description, and below them the action's option panel. In add mode a save creates a new tile in
// the "Actions" category; in edit mode the window works on a copy of the grid action, which is
// written back only by a successful save. Closing the window posts "QVActionConfigFinished"; the
// keeper that made the controller then deletes it (a deletion asked for while the icon downloads
// waits for the reply).
class ActionConfigController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 ConfigTypeAdd = 1;
    static constexpr qint64 ConfigTypeEdit = 2;
    static constexpr int IconDownloadTimeoutMs = 5000;
    static constexpr int MinimumDescriptionHeight = 28;
    static constexpr int MinimumInfoBoxHeight = 175;

    explicit ActionConfigController(QObject* parent = nullptr);
    ~ActionConfigController() override;

    // The window, loaded from its interface file on first request.
    QWidget* window();
    bool isWindowLoaded() const { return !m_window.isNull(); }
    void showWindow();
    // Edit mode for a grid action; no window when its action is missing or invalid.
    void showEditWindowForAction(const GridActionPtr& gridAction);

    qint64 configType() const { return m_configType; }
    void setConfigType(qint64 configType) { m_configType = configType; }
    const ActionFilePtr& actionFile() const { return m_actionFile; }
    void setActionFile(const ActionFilePtr& actionFile) { m_actionFile = actionFile; }
    // In edit mode the copy the window works on.
    const GridActionPtr& gridAction() const { return m_gridAction; }
    void setGridAction(const GridActionPtr& gridAction) { m_gridAction = gridAction; }
    ActionOptionsController* actionOptionsController() const;
    bool usingDefaultIcon() const { return m_usingDefaultIcon; }
    bool ignoreWindowCloseNotification() const { return m_ignoreWindowCloseNotification; }
    bool isRetrievingIcon() const { return m_isRetrievingIcon; }
    const QString& pathSetFromActionOptionsUpdateNotification() const
    {
        return m_pathSetFromActionOptionsUpdateNotification;
    }

    // The controls of the window (loaded with it).
    QLineEdit* actionName() const;
    QLineEdit* servicesKey() const;
    ImageWell* actionImage() const;
    QLabel* actionDescription() const;
    QLabel* actionHandles() const;
    QLabel* actionCreator() const;
    QLabel* actionVersion() const;
    QPushButton* addUpdateButton() const;
    QPushButton* cancelButton() const;
    QPushButton* updateImageButton() const;
    QPushButton* checkForUpdates() const;
    QProgressBar* spinner() const;
    QWidget* infoBox() const;
    QWidget* userActionControls() const;

    // The window's actions.
    void saveAction();
    void cancel();
    void updateIcon();
    void iconUpdated();
    void checkForActionUpdate();

    void populateActionInfoFields();
    void resizeDescriptionField();
    bool validateFields();
    bool createNewAction();
    bool updateExistingAction();

    void closeActionConfigWindows();
    void actionOptionsChanged(const Notification& notification);
    void applicationDidBecomeActive();
    void applicationDidResignActive();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();
    void windowWillClose();
    void iconReceived(const QString& iconUrl);
    void fitWindow();

    std::unique_ptr<Ui::ActionConfigController> m_ui;
    QPointer<QWidget> m_window;
    QPointer<ActionOptionsController> m_actionOptionsController;
    std::unique_ptr<HttpReply> m_iconReply;
    ActionFilePtr m_actionFile;
    GridActionPtr m_gridAction;
    QString m_pathSetFromActionOptionsUpdateNotification;
    qint64 m_configType = 0;
    bool m_usingDefaultIcon = false;
    bool m_ignoreWindowCloseNotification = false;
    bool m_isRetrievingIcon = false;
    bool m_deleteAfterDownload = false;
};
