#pragma once

#include "ActionFile.h"
#include "GridAction.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

class ActionViewController;
class QWidget;

// Shows an action's option panel in the lower part of the add/edit window, fills it from the grid
// action's option values and the keychain, validates it and saves the option values and the
// login's password (which never goes among the stored option values).
class ActionOptionsController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 ConfigTypeAdd = 1;
    static constexpr qint64 ConfigTypeEdit = 2;
    // Where the panel stands in the content view: from its left and its bottom edge.
    static constexpr int PanelLeft = 18;
    static constexpr int PanelBottom = 33;
    // The name of the layout in the content view that takes the panel, when it has one.
    static inline const QString OptionsLayoutName = QStringLiteral("optionsLayout");

    explicit ActionOptionsController(QObject* parent = nullptr);
    ~ActionOptionsController() override;

    QWidget* contentView() const { return m_contentView; }
    void setContentView(QWidget* view) { m_contentView = view; }
    ActionViewController* optionsViewController() const;
    const GridActionPtr& gridAction() const { return m_gridAction; }
    void setGridAction(const GridActionPtr& gridAction) { m_gridAction = gridAction; }
    const ActionFilePtr& actionFile() const { return m_actionFile; }
    qint64 configType() const { return m_configType; }
    const QString& originalKeychainServiceName() const { return m_originalKeychainServiceName; }
    const QString& originalKeychainAccountName() const { return m_originalKeychainAccountName; }
    const std::optional<QString>& originalPassword() const { return m_originalPassword; }

    // Makes the panel and shows it in the window, which grows by the panel's height.
    void showOptionsForActionFile(const ActionFilePtr& actionFile, qint64 configType);
    void setupOptionsViewController();
    // The content becomes a copy of the grid action's option values, with the stored password in
    // edit mode.
    void prepareObjectController();
    bool validateFields();
    // Stores the option values (and the login's password) on the grid action; false when the
    // keychain refused the password, and then the grid action is unchanged.
    bool saveOptions(const GridActionPtr& gridAction);
    // Writes the password when it changed; answers the values without it, or nothing on failure.
    std::optional<QVariantMap> saveKeychainInfo(QVariantMap values);

private:
    QPointer<QWidget> m_contentView;
    QPointer<ActionViewController> m_optionsViewController;
    GridActionPtr m_gridAction;
    ActionFilePtr m_actionFile;
    qint64 m_configType = 0;
    QString m_originalKeychainServiceName;
    QString m_originalKeychainAccountName;
    std::optional<QString> m_originalPassword;
};
