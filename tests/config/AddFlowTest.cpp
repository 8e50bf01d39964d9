/*
 * Drives the add and edit flow for grid tiles from end to end, checking the database, the recorded
 * open panels and alerts, and the live grid after each step. An action file is written to the
 * user's folder, looked up through the shared parser and handed to the adder, which stores a tile,
 * asks with a chooser or opens a configuration window. Delayed effects appear when the tests
 * advance the shared Scheduler, so a check that nothing happened comes after time has moved. The
 * parser, scheduler, database and notification centre are shared objects, which is why the
 * parser's cache is dropped after an action file is written.
 */
#include "../grid/GridTestSupport.h"

#include "ActionConfigController.h"
#include "ActionFile.h"
#include "ActionFileParser.h"
#include "AddActionController.h"
#include "DirectoryLocations.h"
#include "FileIcon.h"
#include "GridDatabase.h"
#include "ImageHelpers.h"
#include "ImageWell.h"
#include "NotificationCenter.h"
#include "OptionPanels.h"
#include "Scheduler.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <cmath>

// Starts each test with an open grid, so that a test can tell whether an add closes it or leaves
// it open.
class AddFlowTest : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        m_controller->prepareGrid();
        m_controller->openGrid();
        ASSERT_TRUE(m_controller->isGridOpen());
    }
    void TearDown() override
    {
        // Released here and not left to the fixture's destructor, which runs after TearDown: the
        // adder must be gone before the base fixture takes its own state down.
        m_adder.reset();
        GridFixture::TearDown();
    }

    // Writes a script action whose header holds the name, a default metadata block and one comment
    // line per field. The field "Creator: (none)" is a marker: it leaves out the whole default
    // block, not just the creator, and is not written itself. The assertion on opening returns
    // from this helper only, so the calling test would go on. The file is flushed and closed as
    // the helper ends, so look the action up after it returns.
    void writeUserAction(const QString& name, const QStringList& fields)
    {
        const QString folder = DirectoryLocations::userActionsDirectory();
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".quorvane"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QString header = QStringLiteral("# Quorvane Action Info\n# Name: %1\n").arg(name);
        // Complete metadata unless the test leaves some out.
        if (!fields.contains(QStringLiteral("Creator: (none)")))
            header += QStringLiteral(
                "# Description: Does its work.\n# Creator: Tester\n# URL: https://example.org\n# Handles: Files\n");
        for (const QString& field : fields) {
            if (field != QStringLiteral("Creator: (none)"))
                header += QStringLiteral("# ") + field + QLatin1Char('\n');
        }
        file.write(header.toUtf8() + "\ndef clicked\nend\n");
        // Without this the parser could answer the next lookup from a cache filled before the file
        // existed.
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    }
    ActionFilePtr action(const QString& name)
    {
        return ActionFileParser::sharedActionFileParser().getActionWithType(name);
    }
    // Reads the ids in position order and then loads each tile by its id, so last() is the tile
    // with the highest position. An empty category gives an empty list. The answer comes from the
    // database, not from what the grid shows.
    QList<GridActionPtr> tilesOf(qint64 category)
    {
        QList<GridActionPtr> tiles;
        const auto rows = GridDatabase::sharedGridDatabase().runQuery(
            QStringLiteral("SELECT id FROM actions WHERE category_id = (?) ORDER BY position"), {category});
        for (const QVariantMap& row : rows)
            tiles << GridDatabase::sharedGridDatabase().getGridActionWithId(
                row.value(QStringLiteral("id")).toLongLong());
        return tiles;
    }

    // GoogleTest builds a new fixture object for each test, so no test sees windows kept by
    // another one's adder.
    std::unique_ptr<AddActionController> m_adder = std::make_unique<AddActionController>();
};

TEST_F(AddFlowTest, AnActionThatSkipsConfigurationBecomesTheLastTileAtOnce)
{
    // Three tiles are there beforehand, so the new one must be the fourth, at position 3, as
    // positions count from 0.
    storeTiles(2, 3);
    writeUserAction(QStringLiteral("Quick"), {QStringLiteral("SkipConfig: Yes")});
    m_adder->addAction(action(QStringLiteral("Quick")));
    const QList<GridActionPtr> tiles = tilesOf(2);
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_EQ(tiles.last()->name(), QStringLiteral("Quick"));
    EXPECT_EQ(tiles.last()->type(), QStringLiteral("Quick"));
    EXPECT_EQ(tiles.last()->position(), 3);
    EXPECT_EQ(tiles.last()->servicesKey(), QStringLiteral("Q"));
    EXPECT_TRUE(tiles.last()->usingDefaultIcon());
    // The grid was rebuilt with the tile and stays open.
    EXPECT_NE(tileWithId(tiles.last()->aId()), nullptr);
    // An add that closes the grid does so at a later turn of the scheduler. Moving time on first
    // gives such a close the chance to happen before the grid is checked.
    Scheduler::shared().advance(1);
    EXPECT_TRUE(m_controller->isGridOpen());
    EXPECT_TRUE(m_adder->actionConfigControllers().isEmpty());
    EXPECT_TRUE(TestEnvironment::openPanels().empty());
}

// Runs three adds against one script of chooser answers: a folder, an application and a cancel.
TEST_F(AddFlowTest, ChooserActionsAskForAFolderOrAnApplicationFirst)
{
    const QString folder = TestEnvironment::home() + QStringLiteral("/Projects");
    QDir().mkpath(folder);
    const QString application = TestEnvironment::home() + QStringLiteral("/editor.desktop");
    QFile entry(application);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The file is called editor.desktop but its Name is Text Editor, so the check on the tile's
    // name further down shows which of the two is used.
    entry.write("[Desktop Entry]\nType=Application\nName=Text Editor\nExec=true\n");
    // Closed before the add, so that the whole entry is on disk when it is read.
    entry.close();

    // The answers are used up in order, one per panel; std::nullopt stands for Cancel and is met
    // by the third add.
    TestEnvironment::scriptOpenPanelAnswers({QStringList{folder}, QStringList{application}, std::nullopt});
    m_adder->addAction(action(QStringLiteral("Move Files")));
    ASSERT_EQ(TestEnvironment::openPanels().size(), 1u);
    const OpenPanel& folderPanel = TestEnvironment::openPanels()[0];
    EXPECT_EQ(folderPanel.title, QStringLiteral("Choose Folder"));
    EXPECT_EQ(folderPanel.message, QStringLiteral("Choose a destination folder for the Move Files action to use."));
    EXPECT_EQ(folderPanel.directory, QDir::homePath());
    EXPECT_TRUE(folderPanel.canChooseDirectories);
    EXPECT_FALSE(folderPanel.canChooseFiles);
    EXPECT_TRUE(folderPanel.canCreateDirectories);
    // The grid closes at the next turn of the event loop.
    EXPECT_TRUE(m_controller->isGridOpen());
    // Advancing by zero runs the work that is already due without letting time pass, which is
    // enough for the close.
    Scheduler::shared().advance(0);
    EXPECT_FALSE(m_controller->isGridOpen());

    m_adder->addAction(action(QStringLiteral("Open Application")));
    ASSERT_EQ(TestEnvironment::openPanels().size(), 2u);
    const OpenPanel& applicationPanel = TestEnvironment::openPanels()[1];
    EXPECT_EQ(applicationPanel.title, QStringLiteral("Choose Application"));
    EXPECT_EQ(applicationPanel.message, QStringLiteral("Choose an Application for the action to use."));
    EXPECT_EQ(applicationPanel.directory, QStringLiteral("/usr/share/applications"));
    EXPECT_EQ(applicationPanel.allowedFileTypes, QStringList{QStringLiteral("desktop")});

    // Both tiles are expected in category 1, in the order they were added, while the script
    // actions of the other tests go to category 2. The folder tile is named after the last part of
    // its path, the application tile after its desktop entry.
    const QList<GridActionPtr> tiles = tilesOf(1);
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles[0]->extraVariables().value(QStringLiteral("path")), folder);
    EXPECT_EQ(tiles[0]->name(), QStringLiteral("Projects"));
    EXPECT_EQ(tiles[1]->extraVariables().value(QStringLiteral("path")), application);
    EXPECT_EQ(tiles[1]->name(), QStringLiteral("Text Editor"));

    // Cancel adds nothing and says nothing.
    m_adder->addAction(action(QStringLiteral("Move Files")));
    EXPECT_EQ(TestEnvironment::openPanels().size(), 3u);
    EXPECT_EQ(tilesOf(1).size(), 2);
    // Error alerts come 0.2 seconds after a failed add, so a full second must pass before their
    // absence proves anything.
    Scheduler::shared().advance(1);
    EXPECT_TRUE(TestEnvironment::alerts().empty());
}

TEST_F(AddFlowTest, AMissingOrInvalidActionIsReportedAFifthOfASecondLater)
{
    m_adder->addAction(nullptr);
    // The two steps close in on the delay from both sides: nothing at 0.19 seconds, the alert once
    // the total reaches 0.2.
    Scheduler::shared().advance(0.19);
    EXPECT_TRUE(TestEnvironment::alerts().empty());
    Scheduler::shared().advance(0.01);
    ASSERT_EQ(TestEnvironment::alerts().size(), 1u);
    EXPECT_EQ(TestEnvironment::alerts()[0].style, Alert::Style::Critical);
    EXPECT_EQ(TestEnvironment::alerts()[0].title, QStringLiteral("Action could not be found. Try reinstalling it."));
    EXPECT_TRUE(TestEnvironment::alerts()[0].text.isEmpty());

    // The marker field leaves the file with a name and no other metadata. The parser still returns
    // an action for it, flagged by metaValidationFailed(), so this takes a different path from the
    // null action above.
    writeUserAction(QStringLiteral("Invalid"), {QStringLiteral("Creator: (none)")});
    const ActionFilePtr invalid = action(QStringLiteral("Invalid"));
    ASSERT_NE(invalid, nullptr);
    ASSERT_TRUE(invalid->metaValidationFailed());
    m_adder->addAction(invalid);
    Scheduler::shared().advance(0.2);
    ASSERT_EQ(TestEnvironment::alerts().size(), 2u);
    EXPECT_EQ(TestEnvironment::alerts()[1].title, QStringLiteral("Invalid Action Meta Data"));
    // Just the opening is compared, because the list of problems found follows it.
    EXPECT_TRUE(TestEnvironment::alerts()[1].text.startsWith(
        QStringLiteral("This action contains invalid or missing meta data. The following problems were found:\n\n")));
    EXPECT_EQ(tilesOf(2).size(), 0);
    // The grid stays open: nothing was added.
    EXPECT_TRUE(m_controller->isGridOpen());
}

TEST_F(AddFlowTest, EachWindowIsKeptUntilItsOwnCloseAndAChooserDropsNone)
{
    // With no SkipConfig field, adding the action opens a window instead of storing a tile at
    // once.
    writeUserAction(QStringLiteral("Configured"), {QStringLiteral("Description: Needs a window.")});
    m_adder->addAction(action(QStringLiteral("Configured")));
    // Adding the same action again must open a second window, not reuse the first.
    m_adder->addAction(action(QStringLiteral("Configured")));
    m_adder->addAction(action(QStringLiteral("Move Files")));
    // This is a copy of the list, so kept[1] still names the second window after the adder's own
    // list has shrunk.
    QList<ActionConfigController*> kept = m_adder->actionConfigControllers();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_TRUE(kept[0]->window()->isVisible());
    EXPECT_TRUE(kept[1]->window()->isVisible());
    EXPECT_EQ(kept[0]->window()->windowTitle(), QStringLiteral("Add Configured Action"));
    Scheduler::shared().advance(0);
    EXPECT_FALSE(m_controller->isGridOpen());

    // A window the flow does not keep closes without touching the kept ones.
    ActionConfigController stranger;
    // Posted by hand with a sender the adder does not hold. If the adder dropped a window on any
    // such notification, without comparing the sender, the count would fall to 1.
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("QVActionConfigFinished"), &stranger);
    EXPECT_EQ(m_adder->actionConfigControllers().size(), 2);

    // QPointer turns null when its object is destroyed, which lets the test observe the deletion
    // without touching freed memory.
    QPointer<ActionConfigController> first = kept[0];
    first->cancel();
    EXPECT_EQ(m_adder->actionConfigControllers(), QList<ActionConfigController*>{kept[1]});
    // Cancelling takes the window off the list at once, but the object is deleted through a
    // deferred event. The test does not return to an event loop here, so that event has to be
    // delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // Saving the second adds its tile last in the "Actions" category and lets it go too.
    kept[1]->actionName()->setText(QStringLiteral("Configured Too"));
    kept[1]->saveAction();
    EXPECT_TRUE(m_adder->actionConfigControllers().isEmpty());
    const QList<GridActionPtr> tiles = tilesOf(2);
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0]->name(), QStringLiteral("Configured Too"));
}

namespace {
// The mean difference of two pictures drawn at 32 x 32, per colour channel, from 0 to 255.
double pictureDifference(const QImage& a, const QImage& b)
{
    const auto small = [](const QImage& image) {
        QImage drawn(32, 32, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels. The white ground also makes transparent parts count
        // as white, and a null image compares as a plain white one.
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, 32, 32), image);
        return drawn;
    };
    const QImage x = small(a);
    const QImage y = small(b);
    double sum = 0;
    for (int row = 0; row < 32; ++row) {
        for (int col = 0; col < 32; ++col) {
            const QColor p = x.pixelColor(col, row);
            const QColor q = y.pixelColor(col, row);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    }
    return sum / (32 * 32 * 3);
}
} // namespace

// Editing a folder or application tile made as the first start makes it, a new choice in the window's
// chooser gives the image well, the tile and the stored icon the chosen item's own icon, not the
// action's; Return in the window presses Update.
TEST_F(AddFlowTest, AChosenFolderOrApplicationGivesTheEditedTileItsOwnIconAndReturnUpdates)
{
    // Has to come before the first window opens, since the test clicks the chooser button inside
    // an option panel.
    registerOptionPanels();
    const QString home = TestEnvironment::home();
    const QString downloads = home + QStringLiteral("/Downloads");
    const QString projects = home + QStringLiteral("/Projects");
    ASSERT_TRUE(QDir().mkpath(downloads));
    ASSERT_TRUE(QDir().mkpath(projects));
    // A solid colour stands well apart from the other icons, and the entry names the picture by
    // its full path, so this icon does not depend on an installed theme.
    QImage magenta(64, 64, QImage::Format_ARGB32);
    magenta.fill(Qt::magenta);
    ASSERT_TRUE(magenta.save(home + QStringLiteral("/magenta.png")));
    const auto desktopEntry = [&](const QString& file, const QString& name, const QString& icon) {
        TestEnvironment::writeFile(home + QLatin1Char('/') + file,
                                   QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\nIcon=%2\n")
                                       .arg(name, icon)
                                       .toUtf8());
        return home + QLatin1Char('/') + file;
    };
    const QString viewer = desktopEntry(QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"), QString());
    const QString painter = desktopEntry(QStringLiteral("painter.desktop"), QStringLiteral("Painter"),
                                         home + QStringLiteral("/magenta.png"));
    // Each item's icon as the desktop draws it.
    const auto itemIcon = [](const QString& path) {
        return ImageHelpers::recomposite(FileIcon::iconForFile(path, 512), 512);
    };
    const QImage folderIcon = itemIcon(projects);
    ASSERT_FALSE(folderIcon.isNull()) << "no folder icon in the installed themes";
    const QImage painterIcon = itemIcon(painter);
    ASSERT_FALSE(painterIcon.isNull());
    const QImage scriptIcon = ActionFile::defaultIcon();
    // These two checks give the later ones their meaning. The limit there is a difference below
    // 10, so a tile that wrongly kept the default script icon, more than 20 away, cannot pass as
    // showing the item's icon.
    ASSERT_GT(pictureDifference(folderIcon, scriptIcon), 20);
    ASSERT_GT(pictureDifference(painterIcon, scriptIcon), 20);

    // A folder action of the bundle form, with a green icon of its own.
    const QString bundle = DirectoryLocations::userActionsDirectory() + QStringLiteral("/Folder Keeper.qvbundle");
    TestEnvironment::writeFile(bundle + QStringLiteral("/action.rb"),
                               "# Quorvane Action Info\n# Name: Folder Keeper\n# Description: Keeps.\n"
                               "# Creator: Tester\n# URL: https://example.org\n# Handles: Files\n"
                               "# OptionsNIB: ChooseFolder\n# UseSelectedItemNameAndIcon: Yes\n\n");
    // Green marks the bundle's own icon, so keeping it in place of the folder's would show up in
    // the comparisons.
    QImage green(64, 64, QImage::Format_ARGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(bundle + QStringLiteral("/icon.png")));
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    const ActionFilePtr keeper = action(QStringLiteral("Folder Keeper"));
    ASSERT_TRUE(keeper && keeper->isBundle());

    // One row of the table: the tile is made for the item in first, chosen is then picked in the
    // edit window, and name and icon are what the tile must have afterwards.
    struct Case {
        const char* what;
        ActionFilePtr action; // none: the one the first start takes for the item
        QString first;
        QString chosen;
        QString name;
        QImage icon;
    };
    const Case cases[] = {
        {"the first start's Downloads folder (a script), another folder chosen", nullptr, downloads, projects,
         QStringLiteral("Projects"), folderIcon},
        {"an application (a script), another chosen", nullptr, viewer, painter, QStringLiteral("Painter"), painterIcon},
        {"a folder of a bundle action, another chosen", keeper, downloads, projects, QStringLiteral("Projects"),
         folderIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GridActionPtr made = GridAction::initWithPath(c.first, c.action);
        ASSERT_TRUE(made);
        ASSERT_TRUE(made->actionFile());
        // A row without an action must resolve to a script and the row with one to the bundle, so
        // both forms are really covered.
        EXPECT_EQ(made->actionFile()->isBundle(), c.action != nullptr) << "the shipped chooser actions are scripts";
        ASSERT_TRUE(made->createWithReload(true));
        const QList<GridActionPtr> tiles = tilesOf(made->category());
        ASSERT_FALSE(tiles.isEmpty());
        // Tiles from earlier rows stay in the database, so the new one is found as the last of its
        // category.
        const qint64 id = tiles.last()->aId();

        ActionConfigController config;
        // The window gets the tile as read back from the database, not the object that was just
        // created.
        config.showEditWindowForAction(GridDatabase::sharedGridDatabase().getGridActionWithId(id));
        ASSERT_TRUE(config.isWindowLoaded());
        auto* choose = config.window()->findChild<QPushButton*>(QStringLiteral("chooseButton"));
        ASSERT_TRUE(choose);
        TestEnvironment::scriptOpenPanelAnswers({QStringList{c.chosen}});
        // Panels are recorded across all rows, so each row compares with the count at its own
        // start.
        const size_t panelsBefore = TestEnvironment::openPanels().size();
        // Clicked as a hand does in the window it works in, which leaves the focus on the button.
        config.window()->activateWindow();
        // Key presses and focus depend on the window being active, and activation is asynchronous,
        // so it is waited for before the click.
        ASSERT_TRUE(QTest::qWaitForWindowActive(config.window()));
        QTest::mouseClick(choose, Qt::LeftButton);
        EXPECT_EQ(TestEnvironment::openPanels().size(), panelsBefore + 1);
        EXPECT_EQ(config.actionName()->text(), c.name);
        EXPECT_LT(pictureDifference(config.actionImage()->image(), c.icon), 10) << "the image well";

        // Return presses Update, also with the focus where the click left it, and does not ask again.
        QWidget* focused = config.window()->focusWidget();
        EXPECT_EQ(focused, choose);
        // Sent to the focused button, the case where Return could press the chooser again; the
        // window is the fallback when nothing has focus.
        QTest::keyClick(focused ? focused : config.window(), Qt::Key_Return);
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !config.window()->isVisible(); }))
            << "Return did not press Update";
        EXPECT_EQ(TestEnvironment::openPanels().size(), panelsBefore + 1) << "Return opened the chooser again";

        // Loaded again by id, so the checks see what Update saved and not what the window holds in
        // memory.
        const GridActionPtr stored = GridDatabase::sharedGridDatabase().getGridActionWithId(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->name(), c.name);
        EXPECT_EQ(stored->extraVariables().value(QStringLiteral("path")).toString(), c.chosen);
        EXPECT_LT(pictureDifference(stored->icon(), c.icon), 10) << "the stored icon";
        ActionLayerPtr tile;
        EXPECT_TRUE(TestEnvironment::waitUntil([&] {
            // Looked up afresh on each try, since a rebuild can replace the layer. After a timeout
            // it may still be null, hence the test before it is used.
            tile = tileWithId(id);
            return tile && !tile->icon().isNull();
        })) << "the rebuilt grid has no tile with an icon";
        if (tile) {
            EXPECT_LT(pictureDifference(tile->icon(), c.icon), 10) << "the tile";
        }
    }
}
