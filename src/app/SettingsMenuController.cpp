/*
 * Puts a gear button on the grid layer and opens the settings menu at a fixed spot in the content
 * view when the button fires. Each new controller finds the menu's items by title and takes them
 * over, replacing the connection that its predecessor stored on the item. The menu must therefore
 * be set before the button is added, while the content view is needed only when the menu opens.
 */
#include "SettingsMenuController.h"

#include "DebugConsoleController.h"
#include "PreferencesController.h"

#include "BundleImages.h"
#include "CALayerButton.h"
#include "GridController.h"
#include "LayerConstraint.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace {
// Dynamic property on a menu item that keeps the connection made by retarget, so that a later
// controller can find and cut it.
constexpr const char* ConnectionProperty = "settingsMenuConnection";
}

SettingsMenuController::SettingsMenuController(QObject* parent) : QObject(parent) {}

SettingsMenuController::~SettingsMenuController()
{
    // The button's target is this controller, so it leaves the layer before the controller is
    // gone.
    if (m_settingsButton)
        m_settingsButton->removeFromSuperlayer();
}

void SettingsMenuController::addSettingsMenuButton(const LayerPtr& layer)
{
    m_settingsButton = std::make_shared<CALayerButton>();
    m_settingsButton->setContentsGravity(Layer::ContentsGravity::Center);
    const QImage gear = BundleImages::imageNamed(QStringLiteral("gear"));
    m_settingsButton->setIcon(gear);
    // Without the image a 16 by 16 size stands in, which gives a button of 46 by 36 that can still
    // be clicked.
    const QSizeF size = gear.isNull() ? QSizeF(16, 16) : gear.deviceIndependentSize();
    m_settingsButton->setBounds(QRectF(0, 0, size.width() + 30, size.height() + 20));
    using C = LayerConstraint;
    m_settingsButton->addConstraint(C(C::MaxY, C::Superlayer, C::MaxY, 18));
    m_settingsButton->addConstraint(C(C::MaxX, C::Superlayer, C::MaxX, 5));
    m_settingsButton->setTarget(this);
    m_settingsButton->setAction(&SettingsMenuController::popupMenu);

    retarget(PreferencesTitle, &SettingsMenuController::openPreferences);
    retarget(ReloadActionsTitle, &SettingsMenuController::reloadActions);
    retarget(DebugConsoleTitle, &SettingsMenuController::openDebugConsole);

    if (layer)
        layer->addSublayer(m_settingsButton);
}

// Connects the first item with this title and stops there. An item that has no stored connection
// yet yields an empty one, and disconnecting that does nothing.
void SettingsMenuController::retarget(const QString& title, void (SettingsMenuController::*method)())
{
    if (!m_settingsMenu)
        return;
    for (QAction* item : m_settingsMenu->actions()) {
        if (item->text() != title)
            continue;
        // Only the connection the former controller made goes; others the menu's owner made stay.
        QObject::disconnect(item->property(ConnectionProperty).value<QMetaObject::Connection>());
        const QMetaObject::Connection connection = connect(item, &QAction::triggered, this, method);
        item->setProperty(ConnectionProperty, QVariant::fromValue(connection));
        return;
    }
}

QPoint SettingsMenuController::popupLocation() const
{
    if (!m_contentView)
        return {};
    // In a view 800 wide this is (739, 67).
    return QPoint(m_contentView->width() - PopupFromRight, PopupFromTop);
}

void SettingsMenuController::popupMenu(CALayerButton* sender)
{
    if (!m_settingsMenu || !m_contentView)
        return;
    // The button stays lit while its menu is open.
    if (sender) {
        // Held weakly, so the connection doesn't keep the button alive. It is made anew at each
        // opening and ends after one use; otherwise the menu, which outlives controllers, would
        // gather them.
        std::weak_ptr<Layer> button = m_settingsButton;
        connect(
            m_settingsMenu, &QMenu::aboutToHide, this,
            [button] {
                if (auto layer = button.lock())
                    layer->setHighlighted(false);
            },
            Qt::SingleShotConnection);
    }
    // Returns at once while the menu is still open, which is why the highlight is cleared from
    // aboutToHide.
    m_settingsMenu->popup(m_contentView->mapToGlobal(popupLocation()));
}

void SettingsMenuController::openPreferences()
{
    PreferencesController::sharedPrefsController().showPrefs();
}

void SettingsMenuController::reloadActions()
{
    if (GridController* grid = GridController::getGridController())
        grid->reloadGridWithFade();
}

void SettingsMenuController::openDebugConsole()
{
    DebugConsoleController::sharedDebugConsoleController().showDebugConsole();
}
