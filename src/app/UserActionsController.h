#pragma once

#include "ActionFile.h"
#include "GridAction.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;
class QWidget;
class UserActionsTable;

namespace Ui {
class UserActionsController;
}

// The User Actions pane of the preferences window: the actions installed in the user actions folder,
// which the person deletes (after a confirmation), reveals in the file manager, opens as a copy in the
// Develop Action window or checks for catalogue updates; a link leads to the catalogue's page. The
// buttons act on the actions selected at the click, fixed before any question is asked.
class UserActionsController : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Shows the files selected in the file manager.
        std::function<void(const QList<QUrl>& urls)> revealFiles;
        // DevelopActionController::developActionByCopyingAction:gridAction:
        std::function<void(const ActionFilePtr& actionFile, const GridActionPtr& gridAction)>
            developActionByCopyingAction;
        // ActionUpdatesController::checkForActionUpdates
        std::function<void()> checkForActionUpdates;

        // Each entry with its name, so that a test can check that the program sets every one.
        template <typename Visit> void forEachEntry(Visit&& visit) const
        {
            visit("revealFiles", revealFiles);
            visit("developActionByCopyingAction", developActionByCopyingAction);
            visit("checkForActionUpdates", checkForActionUpdates);
        }
    };

    // Fills `pane` (in place of what it held) and lives as long as it.
    explicit UserActionsController(QWidget* pane);
    ~UserActionsController() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks& hooks() const { return m_hooks; }

    void deleteUserActions();
    void revealInFinder();
    void editAction();
    void checkForUpdates();

    // The actions of the selected rows, in row order.
    QList<ActionFilePtr> selectedActions() const;
    // Removes each action's file or folder that lies directly in the user actions folder; a link is
    // removed as a link. Then the grid is built anew.
    void deleteActionFiles(const QList<ActionFilePtr>& actions);

    UserActionsTable* model() const { return m_model; }
    QTableView* userActionsTable() const;
    QPushButton* removeUserScript() const;
    QPushButton* revealUserScript() const;
    QPushButton* editUserScript() const;
    QPushButton* checkForUpdatesButton() const;
    QLabel* downloadActionsLink() const;

private:
    void tableViewSelectionDidChange();
    bool showDeleteConfirmation(const QList<ActionFilePtr>& actions) const;

    std::unique_ptr<Ui::UserActionsController> m_ui;
    UserActionsTable* m_model = nullptr;
    Hooks m_hooks;
};
