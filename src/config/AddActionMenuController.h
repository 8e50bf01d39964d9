#pragma once

#include "ActionFile.h"
#include "AddActionMenu.h"
#include "Layer.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ActionFileParser;
class CALayerButton;
class QAction;
class QMenu;
class QWidget;

// The grid's drop-down menu of installed actions: the built-in ones first in a fixed order, then
// the user's own under their heading, with "Develop Action..." and "More Actions..." after the
// built-in ones. A new one comes with every grid build. Main thread only.
class AddActionMenuController : public QObject,
                                public AddActionMenu,
                                public std::enable_shared_from_this<AddActionMenuController> {
    Q_OBJECT
public:
    static inline const QString DropdownName = QStringLiteral("Add Action Dropdown");
    static const QStringList PreferredOrder;

    AddActionMenuController();
    ~AddActionMenuController() override;

    QWidget* contentView() const { return m_contentView; }
    void setContentView(QWidget* view) { m_contentView = view; }
    // The menu, its items made first if they are not yet.
    QMenu* actionMenu();
    std::shared_ptr<CALayerButton> dropdownButton() const override { return m_dropdownButton; }

    // Makes the drop-down button on the grid layer and builds the menu.
    void addActionMenuButton(const LayerPtr& layer);
    // A new, empty menu in place of the last; its items are made when it is first needed, since most
    // grid rebuilds that make one never show it.
    void prepareActionMenu();
    // One item drawn by an ActionPopupMenuItemView; without `action` a heading.
    QAction* actionMenuItem(const QString& title, const QImage& icon, std::function<void(QAction*)> action);
    void popupMenu() override;
    // Where the menu's top-left corner goes, in Qt's global coordinates.
    QPoint popupLocation() const;

    void addAction(QAction* item);
    void developAction();
    void moreActions();

    // The action an item stands for, or null.
    static ActionFilePtr representedActionFile(const QAction* item);

private:
    void retireMenu(QMenu* menu);
    void fillActionMenu();
    void menuDidClose();

    QPointer<QWidget> m_contentView;
    QPointer<QMenu> m_actionMenu;
    bool m_actionMenuFilled = false;
    ActionFileParser& m_sharedActionFileParser;
    std::shared_ptr<CALayerButton> m_dropdownButton;
};
