/*
 * Drives one part of the program after another until it shows a name with a direction control in
 * it, and collects the texts shown. The loop at the end then looks for the visible mark in them
 * and for the raw control. The cases share the installer, the actions folder, the grid database
 * and the record of alerts, and their order matters: the installed action serves the later ones,
 * the Preferences case leaves its widget to the delete case, and the Edit window's tile is there
 * for the task to run.
 */
#include "GridTestSupport.h"

#include "ActionConfigController.h"
#include "ActionLayer.h"
#include "ActionFileParser.h"
#include "ActionFilesController.h"
#include "AddActionController.h"
#include "AddActionMenuController.h"
#include "DevelopActionController.h"
#include "DirectoryLocations.h"
#include "FakeNotificationServer.h"
#include "GridAction.h"
#include "GridActionMenu.h"
#include "GridDatabase.h"
#include "GridStatusMessageController.h"
#include "ImageHelpers.h"
#include "Layer.h"
#include "OpenPanel.h"
#include "OptionPanels.h"
#include "RecentlySharedController.h"
#include "Scheduler.h"
#include "ServiceHandler.h"
#include "Task.h"
#include "TestEnvironment.h"
#include "UserActionsController.h"
#include "UserActionsTable.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <vector>

namespace {
// A name that reads backwards from its direction control on: shown raw, it reads "Evil" + "exe.txt".
const QString Evil = QStringLiteral("Evil") + QChar(0x202E) + QStringLiteral("txt.exe");
// The control becomes eight visible characters and the rest of the name stays in its order. It is
// searched for as a part of longer texts, but the delete case needs it as the whole display text
// of a row.
const QString Marked = QStringLiteral("Evil[U+202E]txt.exe");

// Builds a small action whose header carries the name. An extra field brings its own line end, so
// one blank line parts the header from the code with or without it. Both values go into one arg()
// call, so a percent sign in the name is not taken for a place to fill.
QByteArray script(const QString& name, const QString& extraFields = QString())
{
    return QStringLiteral("# Quorvane Action Info\n# Name: %1\n# Description: Test action\n# Handles: Files\n"
                          "# Creator: Tester\n# URL: https://example.invalid\n%2\nputs 'run'\n")
        .arg(name, extraFields)
        .toUtf8();
}

// Writing to this path goes round the installer, so the parser's cache has to be invalidated
// before the new file can be counted on to show up.
QString userAction(const QString& fileName)
{
    return DirectoryLocations::userActionsDirectory() + QLatin1Char('/') + fileName;
}

// A missing menu gives an empty list, which then fails the search for the mark instead of
// crashing. Only the top level is read: a submenu adds its title, not its items.
QStringList texts(QMenu* menu)
{
    QStringList found;
    if (!menu)
        return found;
    for (QAction* item : menu->actions())
        found << item->text();
    return found;
}
} // namespace

// Every place that shows an action's or a file's name, over the real installer, windows, menus, list, grid
// and a notification server on a private bus: each shows the name's direction control as a visible mark and never the
// control itself.
class ShownNamesTest : public GridFixture {
protected:
    // The base fixture comes first, as the folders are made under the home it works with. The
    // sources lie apart from the actions folder, so an install has something to bring in from
    // elsewhere.
    void SetUp() override
    {
        GridFixture::SetUp();
        registerOptionPanels();
        m_sources = TestEnvironment::home() + QStringLiteral("/sources");
        QDir().mkpath(m_sources);
        QDir().mkpath(DirectoryLocations::userActionsDirectory());
    }
    void TearDown() override
    {
        // A member would otherwise live on until the fixture object is destroyed, which is after
        // the base has been torn down.
        m_userActions.reset();
        GridFixture::TearDown();
    }

    QString source(const QString& fileName, const QByteArray& bytes)
    {
        const QString path = m_sources + QLatin1Char('/') + fileName;
        TestEnvironment::writeFile(path, bytes);
        return path;
    }
    // Looks the action up by its raw name: the mark belongs to the shown text, not to the type.
    // The cache is dropped first, so the answer reflects the files on disk now; it is null when
    // none has that name.
    ActionFilePtr evilAction()
    {
        ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
        parser.invalidateActionsCache();
        return parser.getActionWithType(Evil);
    }
    // Gives the last alert shown since the count `before` was taken, or null if there was none:
    // with a count of 2, a record of 2 gives null and one of 4 gives the fourth. The pointer leads
    // into the shared record, so callers copy the texts out at once.
    const TestEnvironment::ShownAlert* alertAfter(size_t before) const
    {
        const auto& alerts = TestEnvironment::alerts();
        return alerts.size() > before ? &alerts.back() : nullptr;
    }

    // Lives in the fixture because an install goes on after the call that starts it has returned.
    ActionFilesController m_installer;
    std::unique_ptr<QWidget> m_userActions;
    QString m_sources;
};

TEST_F(ShownNamesTest, EveryPlaceShowsTheDirectionControlOfANameAsAMark)
{
    // A case that cannot reach its place returns an empty list, which fails the search for the
    // mark, so a place that was not shown cannot pass.
    struct Case {
        const char* place;
        std::function<QStringList()> shown;
    };
    // Building the list runs nothing. Each count of alerts or panels is therefore taken inside its
    // function, just before the step that adds to it.
    const std::vector<Case> cases = {
        {"the alert of an action that needs a newer version",
         [&]() -> QStringList {
             const size_t before = TestEnvironment::alerts().size();
             // Queued before the install starts, because the alert asks while the install is under
             // way.
             TestEnvironment::scriptAlertAnswers({Alert::SecondButton});
             m_installer.addActionBundlesOrScripts({source(
                 QStringLiteral("Newer.quorvane"), script(Evil, QStringLiteral("# MinQuorvaneVersion: 99\n")))});
             // The alert is read once the installer is idle; right after the call it may not have
             // been shown yet.
             EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !m_installer.isAlreadyInstallingAction(); }));
             const auto* alert = alertAfter(before);
             return alert ? QStringList{alert->title, alert->text} : QStringList();
         }},
        {"the alert \"Quorvane Action Installed\"",
         [&]() -> QStringList {
             const size_t before = TestEnvironment::alerts().size();
             // The action installed here stays: the cases below look it up, and the next one needs
             // it as the other half of a pair.
             m_installer.addActionBundlesOrScripts({source(QStringLiteral("Evil.quorvane"), script(Evil))});
             EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !m_installer.isAlreadyInstallingAction(); }));
             const auto* alert = alertAfter(before);
             // The title is checked too, so that some other alert naming the action does not count
             // as this one.
             EXPECT_TRUE(alert && alert->title == QStringLiteral("Quorvane Action Installed"));
             return alert ? QStringList{alert->title, alert->text} : QStringList();
         }},
        {"the alert about duplicates",
         [&]() -> QStringList {
             const QString twin = userAction(QStringLiteral("Twin.quorvane"));
             // A second file with the name of the installed action makes the pair.
             TestEnvironment::writeFile(twin, script(Evil));
             ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
             parser.invalidateActionsCache();
             const size_t before = TestEnvironment::alerts().size();
             parser.getUserActionFiles();
             // Moves the scheduler on, so that an alert put off by the scan is shown before the
             // record is read.
             Scheduler::shared().advance(0.01);
             // With the twin gone and the cache dropped, the later cases find a single action of
             // this name.
             QFile::remove(twin);
             parser.invalidateActionsCache();
             const auto* alert = alertAfter(before);
             return alert ? QStringList{alert->title, alert->text} : QStringList();
         }},
        {"the list of user actions in Preferences",
         [&]() -> QStringList {
             // A harmless second action, so that the delete case has more than one row to select.
             TestEnvironment::writeFile(userAction(QStringLiteral("Plain.quorvane")), script(QStringLiteral("Plain")));
             ActionFileParser::sharedActionFileParser().invalidateActionsCache();
             m_userActions = std::make_unique<QWidget>();
             auto* layout = new QVBoxLayout(m_userActions.get());
             layout->addWidget(new QLabel(QStringLiteral("placeholder")));
             auto* controller = new UserActionsController(m_userActions.get());
             UserActionsTable* model = controller->model();
             model->reloadData();
             QStringList shown;
             for (int row = 0; row < model->rowCount(); ++row) {
                 const QModelIndex index = model->index(row, UserActionsTable::DetailsColumn);
                 // The same row is given as plain text, as a tooltip and as HTML, and the control
                 // must be missing from all three.
                 for (const int role :
                      {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(UserActionsTable::DetailsHtmlRole)})
                     shown << model->data(index, role).toString();
             }
             return shown;
         }},
        {"the delete confirmation",
         [&]() -> QStringList {
             auto* controller = m_userActions->findChild<UserActionsController*>();
             if (!controller)
                 return {};
             controller->userActionsTable()->selectAll();
             const size_t before = TestEnvironment::alerts().size();
             // One answer for each of the two confirmations, first with all rows selected and then
             // with one. Both are Cancel, so nothing is deleted.
             TestEnvironment::scriptAlertAnswers({Alert::SecondButton, Alert::SecondButton});
             controller->deleteUserActions();
             controller->userActionsTable()->clearSelection();
             // Finds the row by its shown text, since its place in the list is not known. A row
             // still showing the raw name would not match.
             const QModelIndexList rows =
                 controller->model()->match(controller->model()->index(0, UserActionsTable::DetailsColumn),
                                            Qt::DisplayRole, Marked, 1, Qt::MatchExactly);
             if (rows.isEmpty())
                 return {};
             controller->userActionsTable()->selectRow(rows.first().row());
             controller->deleteUserActions();
             // The cases below need this action, so the Cancel must have kept its file.
             EXPECT_TRUE(evilAction()) << "the answer was Cancel";
             const auto& alerts = TestEnvironment::alerts();
             // Both confirmations must have been shown before the second is read at before + 1.
             if (alerts.size() < before + 2)
                 return {};
             return {alerts[before].title, alerts[before].text, alerts[before + 1].title};
         }},
        {"the add-action menu",
         [&]() -> QStringList {
             auto menu = std::make_shared<AddActionMenuController>();
             menu->addActionMenuButton(std::make_shared<Layer>());
             return texts(menu->actionMenu());
         }},
        {"the folder chooser of the Add window",
         [&]() -> QStringList {
             const QString folderAction = userAction(QStringLiteral("Folder.quorvane"));
             // The added word makes this a name of its own and not another duplicate, while the
             // mark is still found inside the longer text.
             TestEnvironment::writeFile(folderAction, script(Evil + QStringLiteral(" Folder"),
                                                             QStringLiteral("# OptionsNIB: ChooseFolder\n")));
             ActionFileParser::sharedActionFileParser().invalidateActionsCache();
             const size_t before = TestEnvironment::openPanels().size();
             AddActionController::sharedAddActionController().addAction(
                 ActionFileParser::sharedActionFileParser().getActionWithType(Evil + QStringLiteral(" Folder")));
             QFile::remove(folderAction);
             ActionFileParser::sharedActionFileParser().invalidateActionsCache();
             const auto& panels = TestEnvironment::openPanels();
             return panels.size() > before ? QStringList{panels.back().message} : QStringList();
         }},
        {"the Add window",
         [&]() -> QStringList {
             ActionConfigController window;
             window.setConfigType(ActionConfigController::ConfigTypeAdd);
             window.setActionFile(evilAction());
             window.showWindow();
             const QStringList shown = {window.window()->windowTitle(), window.actionName()->text()};
             window.window()->close();
             return shown;
         }},
        {"the Edit window",
         [&]() -> QStringList {
             // The tile goes through the database because the window is opened for a stored
             // action. It is not removed: the task case finds it by its type.
             GridAction tile;
             tile.setName(Evil + QStringLiteral(" tile"));
             tile.setType(Evil);
             tile.setCategory(2);
             tile.setPosition(50);
             const qint64 id = GridDatabase::sharedGridDatabase().addAction(tile.actionDict(), {});
             ActionConfigController window;
             window.showEditWindowForAction(GridDatabase::sharedGridDatabase().getGridActionWithId(id));
             const QStringList shown = {window.window() ? window.window()->windowTitle() : QString()};
             if (window.window())
                 window.window()->close();
             return shown;
         }},
        {"the Develop window's copy",
         [&]() -> QStringList {
             DevelopActionController& develop = DevelopActionController::sharedDevelopActionController();
             develop.developActionByCopyingAction(evilAction());
             const QStringList shown = {develop.actionName()->text()};
             // The controller is shared, so the copy is given up once its name has been read.
             develop.cancel();
             return shown;
         }},
        {"the tile menu of a tile whose folder is gone",
         [&]() -> QStringList {
             // Name and type are harmless here. The control sits in the last part of the folder's
             // path, which this case never creates, so the mark can only come from the menu naming
             // that folder.
             GridAction tile;
             tile.setName(QStringLiteral("Gone"));
             tile.setType(QStringLiteral("Move Files"));
             tile.setCategory(2);
             tile.setPosition(60);
             const qint64 id = GridDatabase::sharedGridDatabase().addAction(
                 tile.actionDict(), {{QStringLiteral("path"), m_folder + QLatin1Char('/') + Evil}});
             // The tile was added straight to the database; the grid has to be prepared before
             // there is a layer to ask for by its id.
             m_controller->prepareGrid();
             const ActionLayerPtr layer = tileWithId(id);
             const auto menu = layer ? GridActionMenu::menuForTile(layer) : nullptr;
             if (!menu || !menu->buildMenu())
                 return {};
             return texts(menu->actionMenu());
         }},
        {"the Recently Shared menu",
         [&]() -> QStringList {
             QImage icon(16, 16, QImage::Format_ARGB32);
             icon.fill(Qt::red);
             RecentlySharedController& shared = RecentlySharedController::sharedRecentlySharedController();
             shared.addItem({{QStringLiteral("item"), QStringLiteral("https://example.org/x")},
                             {QStringLiteral("title"), Evil + QStringLiteral(" - Upload")},
                             {QStringLiteral("type"), 1},
                             {QStringLiteral("icon"), ImageHelpers::squarePNGData(icon, 32)}});
             // Called after the item is added and before the menu is read, so that the texts
             // include it.
             shared.updatePopupMenu();
             return shared.recentlySharedMenu() ? texts(shared.recentlySharedMenu()) : QStringList();
         }},
        {"the notification of a task that ended",
         [&]() -> QStringList {
             // Has to be on the bus before the task runs, or its notification would find nobody to
             // receive it.
             FakeNotificationServer server;
             if (!server.start())
                 return {};
             const GridActionPtr tile = GridDatabase::sharedGridDatabase().getGridActionWithType(Evil);
             if (!tile)
                 return {};
             std::shared_ptr<Task> task = Task::create();
             task->setGridAction(tile);
             task->setEvent(QStringLiteral("clicked"));
             task->run();
             waitForTasksToEnd();
             // The end of the task is not the arrival of its notification, which comes over the
             // bus and may be later.
             EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !server.received().isEmpty(); }));
             return server.received().isEmpty() ? QStringList() : QStringList{server.received().last().summary};
         }},
        {"the status line of a file handed over by the file manager",
         [&]() -> QStringList {
             // Here the name is that of a file and not of an action.
             const QString file = TestEnvironment::home() + QStringLiteral("/Files/") + Evil;
             TestEnvironment::writeFile(file, "x");
             m_controller->prepareGrid();
             ServiceHandler handler;
             handler.runAction({file}, QString());
             // Copied before the message is hidden. Controller and grid are shared, so both are
             // put back at rest afterwards.
             const QStringList shown = {
                 GridStatusMessageController::sharedGridStatusMessageController().statusMessage()};
             GridStatusMessageController::sharedGridStatusMessageController().hideStatusMessage();
             m_controller->closeGrid();
             return shown;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const QStringList shown = c.shown();
        const QString all = shown.join(QStringLiteral(" | "));
        // One mark anywhere in the joined texts is enough, but the control may be in none of them.
        // A name left out fails the first check and one shown raw fails both.
        EXPECT_TRUE(all.contains(Marked)) << all.toStdString();
        EXPECT_FALSE(all.contains(QChar(0x202E))) << all.toStdString();
    }
}
