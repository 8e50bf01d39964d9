#pragma once

#include "Layer.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <memory>

class CALayerButton;
class QWidget;

// The gear button in the grid's top-right corner and the settings menu it pops up. The grid makes a
// new controller at each rebuild; the menu stays, and its three items are pointed at the newest one.
class SettingsMenuController : public QObject {
    Q_OBJECT
public:
    static inline const QString PreferencesTitle = QStringLiteral("Preferences...");
    static inline const QString ReloadActionsTitle = QStringLiteral("Reload Actions");
    static inline const QString DebugConsoleTitle = QStringLiteral("Debug Console");
    // Where the menu pops up: this far left of the view's right edge and below its top.
    static constexpr int PopupFromRight = 61;
    static constexpr int PopupFromTop = 67;

    explicit SettingsMenuController(QObject* parent = nullptr);
    ~SettingsMenuController() override;

    QWidget* contentView() const { return m_contentView; }
    void setContentView(QWidget* view) { m_contentView = view; }
    QMenu* settingsMenu() const { return m_settingsMenu; }
    void setSettingsMenu(QMenu* menu) { m_settingsMenu = menu; }
    const std::shared_ptr<CALayerButton>& settingsButton() const { return m_settingsButton; }

    // Makes the gear button in the grid layer's top-right corner and points the menu's items here.
    void addSettingsMenuButton(const LayerPtr& layer);
    // The point in the content view where the menu's top-left corner goes.
    QPoint popupLocation() const;
    void popupMenu(CALayerButton* sender);

    void openPreferences();
    void reloadActions();
    void openDebugConsole();

private:
    void retarget(const QString& title, void (SettingsMenuController::*method)());

    QPointer<QWidget> m_contentView;
    QPointer<QMenu> m_settingsMenu;
    std::shared_ptr<CALayerButton> m_settingsButton;
};
