// The User Actions pane on real widgets over real files in the user actions folder.
#include "UserActionsController.h"
#include "UserActionsTable.h"

#include "PreferencesController.h"
#include "TestEnvironment.h"

#include "ActionFileParser.h"
#include "ActionFilesController.h"
#include "ActionLibraryHooks.h"
#include "BundleLocator.h"
#include "Catalogue.h"
#include "DirectoryLocations.h"
#include "NotificationCenter.h"
#include "Scheduler.h"
#include "UserDefaults.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Writes a small Ruby script whose comment header carries the action's name; extra adds further
// lines after the header. Missing parent folders are created, so a path such as
// Plain.qvbundle/action.rb makes the bundle folder too. An existing file is overwritten. The
// ASSERT leaves just this helper, not the calling test.
void writeAction(const QString& path, const QString& name, const QString& extra = QString())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("#!/usr/bin/ruby\n# Quorvane Action Info\n# Name: %1\n# Description: Does things\n"
                              "# Handles: Files\n# Creator: Tester\n# URL: https://example.invalid\n%2\nputs 1\n")
                   .arg(name, extra)
                   .toUtf8());
}

// Tests write their action files first, then drop the parser's cache, then call makePane, because
// the controller lists the actions when it is built. The parser, the defaults and the library
// hooks are shared objects, so SetUp and TearDown put them in order around each test.
class UserActionsPaneTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = DirectoryLocations::userActionsDirectory();
        UserDefaults::standard().setObject(QStringLiteral("https://127.0.0.1:8443/actions/"), Catalogue::WebPageKey);
        // Counts how often the controller asks for the grid to be prepared again. The lambda holds
        // this, so TearDown must replace the shared hooks before the fixture is destroyed.
        ActionLibraryHooks::shared().prepareGrid = [this] { ++rebuilds; };
        // The parser keeps its list between calls; without this a test could see the actions of
        // the one before.
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    void TearDown() override
    {
        // The pointer is cleared before the pane goes, so that it never points at a controller
        // whose pane is already destroyed.
        controller = nullptr;
        pane.reset();
        ActionLibraryHooks::shared() = ActionLibraryHooks();
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // Script actions "Action 00" to "Action NN", listed in that order.
    void installActions(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Pads the number to two digits: 3 gives "Action 03" and 10 gives "Action 10". A count
            // of 3 therefore writes "Action 00" to "Action 02".
            const QString name = QStringLiteral("Action %1").arg(i, 2, 10, QLatin1Char('0'));
            writeAction(folder + QLatin1Char('/') + name + QStringLiteral(".quorvane"), name);
        }
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }

    // Kept out of SetUp so that a test can first put files or settings in place. The hooks record
    // what the pane asks for instead of opening a file manager or an editor.
    void makePane()
    {
        pane = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(pane.get());
        // Content for the controller to clear away; a later test checks that no label is left
        // directly in the pane.
        layout->addWidget(new QLabel(QStringLiteral("placeholder")));
        controller = new UserActionsController(pane.get());
        UserActionsController::Hooks hooks;
        hooks.revealFiles = [this](const QList<QUrl>& urls) { revealed << urls; };
        hooks.developActionByCopyingAction = [this](const ActionFilePtr& action, const GridActionPtr& grid) {
            edited << action;
            // Editing from this pane concerns the action file alone, so no grid entry may come
            // along.
            EXPECT_FALSE(grid);
        };
        hooks.checkForActionUpdates = [this] { ++checks; };
        controller->setHooks(hooks);
        pane->resize(PreferencesController::UserActionsPaneWidth, 295);
        // The pane has to be shown, as isVisible() is false for a widget whose parent is hidden.
        pane->show();
    }

    // Selects the rows of the named actions; the rows keep the folder's listing order.
    void select(const QStringList& names)
    {
        QTableView* table = controller->userActionsTable();
        // Cleared first because the Select flag adds to what is selected; each call thus replaces
        // the earlier selection. Names that match no row are passed over silently.
        table->clearSelection();
        for (int row = 0; row < controller->model()->rowCount(); ++row) {
            if (names.contains(controller->model()->actionAtRow(row)->actionName()))
                table->selectionModel()->select(controller->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // The names in row order.
    QStringList rowNames() const
    {
        QStringList names;
        for (const ActionFilePtr& action : controller->model()->actions())
            names << action->actionName();
        return names;
    }

    static QString actionName(int i) { return QStringLiteral("Action %1").arg(i, 2, 10, QLatin1Char('0')); }

    // Reads the folder again through the parser, independent of the pane's model, so a test can
    // tell what is really on disk from what the rows show.
    QStringList installedNames()
    {
        ActionFileParser& parser = ActionFileParser::sharedActionFileParser();
        parser.invalidateActionsCache();
        QStringList names;
        for (const ActionFilePtr& action : parser.getUserActionFiles())
            names << action->actionName();
        return names;
    }

    QString folder;
    std::unique_ptr<QWidget> pane;
    UserActionsController* controller = nullptr;
    // One entry for each reveal request, holding that request's files: the size counts the clicks
    // and the entry keeps the order of the addresses.
    QList<QList<QUrl>> revealed;
    QList<ActionFilePtr> edited;
    int checks = 0;
    int rebuilds = 0;
};

} // namespace

TEST(UserActionsTable, DetailsShowTheCutNameTheVersionAndTheFirstLineOfTheDescription)
{
    ActionFile action;
    action.setActionName(QStringLiteral("Resize Images"));
    action.setVersion(QStringLiteral("1.10"));
    // The doubled backslash puts a backslash and the letter n into the text, not a line break. The
    // details must treat that pair as the end of the first line and drop "keeping ratio".
    action.setActionDescription(QStringLiteral("Resizes images\\nkeeping ratio"));
    EXPECT_EQ(UserActionsTable::detailsHtml(action, false),
              QStringLiteral("<div style=\"font-size:13pt; color:#000000\">Resize Images <span style=\"color:#737373\">"
                             "1.10</span></div><div style=\"font-size:11pt; color:#000000\">Resizes images</div>"));
    // The second argument switches to the colours for a selected row: white text, with the version
    // in white at 60 percent.
    EXPECT_EQ(UserActionsTable::detailsHtml(action, true),
              QStringLiteral("<div style=\"font-size:13pt; color:#ffffff\">Resize Images <span "
                             "style=\"color:rgba(255,255,255,0.6)\">1.10</span></div><div style=\"font-size:11pt; "
                             "color:#ffffff\">Resizes images</div>"));

    // With neither version nor description, the version span and the whole second block are left
    // out. The name has 52 characters; its first 33 stay, followed by three dots, and the angle
    // brackets are escaped so that they show as text instead of being read as a tag.
    ActionFile bare;
    bare.setActionName(QStringLiteral("Upload <everything> to the shared folder of the team"));
    EXPECT_EQ(UserActionsTable::detailsHtml(bare, false),
              QStringLiteral("<div style=\"font-size:13pt; color:#000000\">Upload &lt;everything&gt; to the shared..."
                             "</div>"));
}

TEST_F(UserActionsPaneTest, WithoutTheCataloguePageTheLinkIsDisabledAndNamesTheSetting)
{
    // The shipped settings hold a placeholder address, as does a blank one.
    ASSERT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
        BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
    // An unset value, a blank one and text that is no address must all lead to the same disabled
    // link. The value is stored before makePane, and each round builds a fresh pane.
    for (const QVariant& stored :
         {QVariant(), QVariant(QStringLiteral("")), QVariant(QStringLiteral("not an address"))}) {
        SCOPED_TRACE(stored.toString().toStdString());
        UserDefaults::standard().setObject(stored, Catalogue::WebPageKey);
        makePane();
        const QLabel* link = controller->downloadActionsLink();
        EXPECT_TRUE(link->isVisible());
        EXPECT_FALSE(link->isEnabled());
        EXPECT_EQ(link->text(), QStringLiteral("Download more actions here"));
        // The tooltip has to name the settings key, in quotes, so that the user learns what to
        // fill in.
        EXPECT_TRUE(link->toolTip().contains(QStringLiteral("\"ActionCatalogueWebPage\"")))
            << link->toolTip().toStdString();
        controller = nullptr;
        pane.reset();
    }
    // The counterpart: with a usable address the link works and the tooltip is gone.
    UserDefaults::standard().setObject(QStringLiteral("https://127.0.0.1:8443/actions/"), Catalogue::WebPageKey);
    makePane();
    EXPECT_TRUE(controller->downloadActionsLink()->isEnabled());
    EXPECT_TRUE(controller->downloadActionsLink()->toolTip().isEmpty());
}

TEST_F(UserActionsPaneTest, ThePaneListsTheUserActionsAndFollowsTheInstaller)
{
    installActions(3);
    makePane();
    // An empty name matches any label, but just direct children are searched. Finding none proves
    // the placeholder was removed; the labels the controller adds sit deeper.
    EXPECT_FALSE(pane->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly));
    EXPECT_EQ(controller->model()->rowCount(), 3);
    EXPECT_EQ(UserActionsTable::columnIdentifier(0), QStringLiteral("icon"));
    EXPECT_EQ(UserActionsTable::columnIdentifier(1), QStringLiteral("details"));
    EXPECT_TRUE(controller->downloadActionsLink()->text().contains(QStringLiteral("https://127.0.0.1:8443/actions/")));
    EXPECT_TRUE(controller->downloadActionsLink()->text().contains(QStringLiteral("Download more actions here")));

    // Nothing selected: only the check is possible.
    EXPECT_FALSE(controller->removeUserScript()->isEnabled());
    EXPECT_FALSE(controller->revealUserScript()->isEnabled());
    EXPECT_FALSE(controller->editUserScript()->isEnabled());
    EXPECT_TRUE(controller->checkForUpdatesButton()->isEnabled());
    // Two rows selected: removing and revealing take several actions, while editing needs exactly
    // one and stays off.
    select({actionName(0), actionName(2)});
    EXPECT_TRUE(controller->removeUserScript()->isEnabled());
    EXPECT_TRUE(controller->revealUserScript()->isEnabled());
    EXPECT_FALSE(controller->editUserScript()->isEnabled());
    controller->revealUserScript()->click();
    ASSERT_EQ(revealed.size(), 1);
    QList<QUrl> expected;
    // Built from the rows instead of a fixed list, because the order of the addresses follows the
    // folder's listing; the unselected middle action is left out.
    for (const QString& name : rowNames()) {
        if (name != actionName(1))
            expected << QUrl::fromLocalFile(folder + QLatin1Char('/') + name + QStringLiteral(".quorvane"));
    }
    EXPECT_EQ(revealed.first(), expected);
    select({actionName(1)});
    EXPECT_TRUE(controller->editUserScript()->isEnabled());
    controller->editUserScript()->click();
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.first()->actionName(), QStringLiteral("Action 01"));
    controller->checkForUpdatesButton()->click();
    EXPECT_EQ(checks, 1);

    // An install adds its row at once.
    writeAction(folder + QStringLiteral("/Action 03.quorvane"), QStringLiteral("Action 03"));
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    // The order matters: file, cache, notification. The notification makes the pane read the list
    // again, and with the old cache it would get the three earlier actions.
    NotificationCenter::defaultCenter().postNotification(QVReloadUserActionsTable);
    EXPECT_EQ(controller->model()->rowCount(), 4);

    // No actions: nothing to check.
    QDir(folder).removeRecursively();
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    NotificationCenter::defaultCenter().postNotification(QVReloadUserActionsTable);
    // With the folder gone the list is empty, and even the update check, which needs no selection,
    // is switched off.
    EXPECT_FALSE(controller->checkForUpdatesButton()->isEnabled());
}

TEST_F(UserActionsPaneTest, TheConfirmationNamesUpToTenActions)
{
    // Eleven, so that one case can go past the limit of ten listed names.
    installActions(11);
    makePane();
    const QString listed = QStringLiteral("Are you sure you want to delete the following user actions?\n\n%1\n"
                                          "Any actions you have setup in the grid using these will no longer work.");
    // The list follows the rows' order.
    auto listOf = [this](const QStringList& names) {
        QString list;
        // Walks the rows, not the given names, so {04, 01} is listed as the rows stand. Each name
        // ends its own line, and the line break after %1 then leaves a blank line before the
        // closing sentence.
        for (const QString& name : rowNames()) {
            if (names.contains(name))
                list += QStringLiteral("- ") + name + QLatin1Char('\n');
        }
        return list;
    };
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << actionName(i);
    // Three wordings: one action is named in the title, two to ten are counted in the title and
    // listed in the text, and from eleven on the list is dropped.
    const struct {
        QStringList names;
        QString title;
        QString text;
    } cases[] = {
        {{actionName(3)},
         "Delete Action 03",
         "Are you sure you want to delete this action?\n\nAny actions setup in your grid that use it will no longer "
         "work."},
        {{actionName(4), actionName(1)}, "Delete 2 User Actions", listed.arg(listOf({actionName(4), actionName(1)}))},
        {ten, "Delete 10 User Actions", listed.arg(listOf(ten))},
        {ten + QStringList{actionName(10)}, "Delete 11 User Actions",
         "Are you sure you want to delete these actions?\n\nAny actions you have setup in the grid using these will "
         "no longer work."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        select(c.names);
        // The second button is Cancel. The answer must be queued before the click, because the
        // question is asked and answered within it.
        TestEnvironment::scriptAlertAnswers({Alert::SecondButton});
        controller->removeUserScript()->click();
        const TestEnvironment::ShownAlert& alert = TestEnvironment::alerts().back();
        EXPECT_EQ(alert.title, c.title);
        EXPECT_EQ(alert.text, c.text);
        // The extra parentheses keep the macro from taking the comma inside the braces as a
        // separator between its arguments.
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Delete"), QStringLiteral("Cancel")}));
    }
    // Cancel deleted nothing.
    EXPECT_EQ(installedNames().size(), 11);
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(UserActionsPaneTest, DeleteRemovesTheActionsSelectedAtTheClickEvenWhenTheListChangesUnderTheQuestion)
{
    installActions(4);
    makePane();
    select({actionName(1), actionName(2)});
    // The responder runs in the middle of the click, after the selection was made and before
    // anything is deleted, which lets it change the folder at the worst moment.
    Alert::setResponder([this](const Alert&) {
        // While the question waits, one action goes and two come: the rows change under it.
        QFile::remove(folder + QStringLiteral("/Action 00.quorvane"));
        for (const QString& name : {QStringLiteral("Action new"), QStringLiteral("Action newer")})
            writeAction(folder + QLatin1Char('/') + name + QStringLiteral(".quorvane"), name);
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
        NotificationCenter::defaultCenter().postNotification(QVReloadUserActionsTable);
        // 4 - 1 + 2 = 5 rows. The old row numbers may now belong to other actions, so a controller
        // that remembered rows instead of the actions could delete the wrong files.
        EXPECT_EQ(controller->model()->rowCount(), 5);
        return int(Alert::FirstButton);
    });
    controller->removeUserScript()->click();
    // Of the five, 01 and 02 were chosen and go, leaving three. The names are sorted since the
    // listing order is not what is tested here.
    QStringList left = installedNames();
    left.sort();
    EXPECT_EQ(left, (QStringList{actionName(3), QStringLiteral("Action new"), QStringLiteral("Action newer")}));
    EXPECT_EQ(controller->model()->rowCount(), 3);
    // Two actions deleted, but the grid is prepared again just once.
    EXPECT_EQ(rebuilds, 1);
}

TEST_F(UserActionsPaneTest, LinksAreRemovedAsLinksAndNothingOutsideTheFolderIsTouched)
{
    const QString elsewhere = TestEnvironment::home() + QStringLiteral("/work/Linked.qvbundle");
    writeAction(elsewhere + QStringLiteral("/action.rb"), QStringLiteral("Linked"));
    // A bundle holding a link to a folder outside, and a link standing for a bundle.
    writeAction(folder + QStringLiteral("/Plain.qvbundle/action.rb"), QStringLiteral("Plain"));
    // This link sits inside a bundle that will be deleted whole. The removal must take away the
    // link itself; following it would empty the folder it points to.
    ASSERT_TRUE(QFile::link(elsewhere, folder + QStringLiteral("/Plain.qvbundle/shared")));
    ASSERT_TRUE(QFile::link(elsewhere, folder + QStringLiteral("/Linked.qvbundle")));
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    makePane();
    // The linked bundle does not appear among the rows, which is why its action is built by hand
    // below and passed straight to deleteActionFiles.
    ASSERT_EQ(rowNames(), QStringList{QStringLiteral("Plain")});

    auto linked = std::make_shared<ActionFile>();
    linked->setActionName(QStringLiteral("Linked"));
    linked->setTaskPath(folder + QStringLiteral("/Linked.qvbundle"));
    controller->deleteActionFiles({controller->model()->actionAtRow(0), linked});
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Plain.qvbundle")));
    // Asks for the link itself: exists() follows links, so it would also be false for a link left
    // behind with its target gone.
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/Linked.qvbundle")).isSymLink());
    EXPECT_TRUE(QFileInfo(elsewhere + QStringLiteral("/action.rb")).isFile());
    EXPECT_EQ(controller->model()->rowCount(), 0);
    EXPECT_EQ(rebuilds, 1);

    // An action whose path is not directly in the folder is left alone.
    auto stray = std::make_shared<ActionFile>();
    stray->setActionName(QStringLiteral("Stray"));
    stray->setTaskPath(elsewhere);
    controller->deleteActionFiles({stray});
    EXPECT_TRUE(QFileInfo(elsewhere + QStringLiteral("/action.rb")).isFile());
}

TEST_F(UserActionsPaneTest, ThePreferencesWindowShowsThePaneAtTheHeightForItsActions)
{
    Scheduler::shared().useFakeClock(true);
    // The files must exist before the window is built, since the pane's height depends on how many
    // actions there are.
    installActions(9);
    PreferencesController prefs;
    prefs.hooks().setupUserActionsPane = [this](QWidget* view) { controller = new UserActionsController(view); };
    // Showing General already runs the setup hook of the User Actions pane. The pane belongs to
    // the window here, so the fixture's own pane stays null.
    prefs.showPrefsWithViewIdentifier(PreferencesController::General);
    ASSERT_TRUE(controller);
    prefs.toolbarItem(PreferencesController::UserActions)->trigger();
    Scheduler::shared().advance(1);
    EXPECT_EQ(prefs.userActionsView()->height(), 443);
    QTableView* table = controller->userActionsTable();
    EXPECT_TRUE(table->isVisible());
    EXPECT_EQ(table->model()->rowCount(), 9);
    // The table's rectangle is moved into the coordinates of the view, so that contains() tests
    // whether the whole table lies inside it and nothing is cut off.
    const QRect inPane(table->mapTo(prefs.userActionsView(), QPoint(0, 0)), table->size());
    EXPECT_TRUE(prefs.userActionsView()->rect().contains(inPane));
    const QString shots = TestEnvironment::buildPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(prefs.window()->grab().save(shots + QStringLiteral("/user-actions-pane.png")));
    prefs.window()->hide();
    // The window and its panes go away with prefs at the end of this scope, so the fixture's
    // pointer is cleared first.
    controller = nullptr;
}
