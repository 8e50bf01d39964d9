// One walk through the whole program as a user takes it, from a fresh home folder to the quit: each step
// checks what the person would see and leaves a picture in <build>/screenshots/tour/.
#include "EndToEndSupport.h"

#include "AddActionMenuController.h"
#include "HttpServer.h"
#include "PreferencesController.h"
#include "SpecialGridActions.h"
#include "StashlineController.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QSet>
#include <QToolBar>
#include <QWidget>

#include <unistd.h>

namespace {
class TourTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        m_tour = m_screenshots + QStringLiteral("/tour");
        QDir(m_tour).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_tour));
        // The Stash Line's tiles are part of the grid built here to find places.
        stashline().reset();
        stashline().fillHooks();
    }

    void TearDown() override
    {
        EndToEndTest::TearDown();
        stashline().clearHooks();
        stashline().reset();
    }

    static StashlineController& stashline() { return StashlineController::sharedStashlineController(); }

    static QStringList screenshotArguments(const QString& path, const std::optional<QRect>& steady)
    {
        QStringList arguments{QStringLiteral("screenshot"), path};
        if (steady) {
            arguments << QString::number(steady->x()) << QString::number(steady->y())
                      << QString::number(steady->width()) << QString::number(steady->height());
        }
        return arguments;
    }

    // <build>/screenshots/tour/NN-name.png, numbered in the order taken; taken once the `steady` part of
    // the screen has ended its animation.
    void shot(const QString& name, const std::optional<QRect>& steady = std::nullopt)
    {
        const QString path =
            QStringLiteral("%1/%2-%3.png").arg(m_tour).arg(++m_shots, 2, 10, QLatin1Char('0')).arg(name);
        run(binPath(QStringLiteral("qv_end_to_end_helper")), screenshotArguments(path, steady));
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }

    // The state the program has stored, read afresh, so that places are computed from what it shows.
    void readProgramState()
    {
        UserDefaults::resetStandard();
        ASSERT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
            BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
        GridDatabase::resetSharedGridDatabase();
        GridDatabase::sharedGridDatabase().loadDatabase();
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
        stashline().reset();
    }

    // The tiles of a category, in their order.
    QList<qint64> tilesOf(int category)
    {
        QList<qint64> ids;
        const QList<QVariantMap> rows = GridDatabase::sharedGridDatabase().runQuery(
            QStringLiteral("SELECT id FROM actions WHERE category_id = %1 ORDER BY position").arg(category));
        for (const QVariantMap& row : rows)
            ids << row.value(QStringLiteral("id")).toLongLong();
        return ids;
    }

    // A click on the status item in the tray opens the grid. Once a hot key is recorded, the hot key
    // does: with the preferences open, a click on the status item brings them forward instead, as it
    // does for every window that waits for the person.
    std::optional<QRect> openGrid()
    {
        // A grid still shown may be on its way out, as when the window that last had the focus closed.
        std::optional<QRect> grid = gridWindow();
        if (grid) {
            waitUntilSteady(*grid);
            if ((grid = gridWindow()))
                return grid;
        }
        if (!m_hotKey.isEmpty()) {
            key(m_hotKey);
            if (!TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs))
                return std::nullopt;
            waitUntilSteady(*grid);
            return gridWindow();
        }
        std::optional<QRect> icon;
        if (!TestEnvironment::waitUntil([&] { return (icon = trayIcon()).has_value(); }, StepTimeoutMs))
            return std::nullopt;
        clickAt(icon->center());
        if (!TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs))
            return std::nullopt;
        waitUntilSteady(*grid);
        return gridWindow();
    }

    // Escape closes the grid when it has the keyboard; after a drop from another program it may not.
    void closeGrid()
    {
        if (!gridWindow())
            return;
        key(QStringLiteral("Escape"));
        if (!TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, 2000)) {
            EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
        }
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs))
            << "the grid did not close";
    }

    // Until a part of the screen looks the same twice in a row: an opening animation has ended.
    void waitUntilSteady(const QRect& area)
    {
        run(binPath(QStringLiteral("qv_end_to_end_helper")),
            screenshotArguments(TestEnvironment::home() + QStringLiteral("/steady.png"), area));
    }

    void key(const QString& combination) { xdotool({QStringLiteral("key"), combination}); }

    // Presses the button and moves in steps towards `to`, without letting go.
    void pressAndMove(QPoint from, QPoint to)
    {
        // The hand's pace: a rest before the press and after it, then steps the drag sees as motion.
        xdotool({QStringLiteral("mousemove"), number(from.x()), number(from.y())});
        QThread::msleep(200);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        QThread::msleep(200);
        moveInSteps(from, to, 12);
        // The program's own drag over its own window: its positions reach the grid in the order of
        // the moves, without an answer to wait for. A few small moves there, as a hand makes them.
        moveInSteps(to + QPoint(1, 0), to, 2);
    }

    // Clicks the gear button of the open grid; answers the menu that opened.
    std::optional<QRect> openGearMenu()
    {
        readProgramState();
        const std::optional<QPoint> gear = gearPlaceInGridWindow();
        EXPECT_TRUE(gear) << "the grid has no gear button";
        const std::optional<QRect> grid = openGrid();
        EXPECT_TRUE(grid) << "the grid did not open";
        if (!gear || !grid)
            return std::nullopt;
        const std::optional<QRect> menu = clickForMenu(grid->topLeft() + *gear);
        EXPECT_TRUE(menu) << "the gear menu did not open";
        return menu;
    }

    // Chooses the gear menu's entry `downs` places from its top with the keyboard.
    void chooseGearEntry(int downs)
    {
        for (int i = 0; i < downs; ++i)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
    }

    // Where a toolbar item of the preferences lies in its window: the window built here the same way.
    static std::optional<QPoint> preferencesToolbarItem(const QString& label)
    {
        PreferencesController prefs;
        prefs.showPrefs();
        std::optional<QPoint> place;
        for (QAction* item : prefs.toolbar()->actions()) {
            QWidget* button = prefs.toolbar()->widgetForAction(item);
            if (item->text() == label && button)
                place = button->mapTo(prefs.window(), button->rect().center());
        }
        prefs.window()->hide();
        return place;
    }

    // A zombie has ended; it only waits for its parent.
    static bool isRunning(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close > 0 && text.mid(close + 2, 1) != "Z";
    }

    // Every process that runs with this test's home folder: the program, its tasks and their children,
    // and the helpers this test started.
    QList<qint64> processesOfThisHome() const
    {
        QList<qint64> found;
        const QByteArray home = "HOME=" + TestEnvironment::home().toLocal8Bit();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (!isPid || pid == qint64(::getpid()))
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (isRunning(pid) && environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(home))
                found << pid;
        }
        return found;
    }

    QString m_tour;
    int m_shots = 0;
    QString m_hotKey;
};

TEST_F(TourTest, FromAFreshHomeThroughEveryWindowToTheQuit)
{
    // The catalogue is served here; the program is told its address as a person would set it.
    HttpServer server;
    ASSERT_TRUE(server.start());
    UserDefaults::standard().setObject(server.baseUrl() + QStringLiteral("/catalogue/"),
                                       QStringLiteral("ActionCatalogueURL"));
    UserDefaults::standard().synchronize();
    // As in a new account's home folder: the first launch puts a tile of its Downloads folder in the grid.
    ASSERT_TRUE(QDir().mkpath(TestEnvironment::home() + QStringLiteral("/Downloads")));
    const QString copies = TestEnvironment::home() + QStringLiteral("/Copies");
    ASSERT_TRUE(QDir().mkpath(copies));
    const QString dropped = TestEnvironment::home() + QStringLiteral("/Holiday Notes.txt");
    {
        QFile file(dropped);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("dragged from another program\n");
    }

    // 1. The first launch shows the welcome window.
    QProcess& program = startProgram(false);
    ASSERT_FALSE(HasFailure());
    std::optional<QRect> welcome;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (welcome = welcomeWindow()).has_value(); }, StartTimeoutMs))
        << "the welcome window did not show";
    shot(QStringLiteral("welcome"), welcome);
    closeWelcomeWindow();
    ASSERT_FALSE(HasFailure());

    // 2. The grid from the status item in the tray, the size of the grid built here.
    readProgramState();
    const qsizetype firstTiles = tilesOf(FolderOrAppCategoryId).size() + tilesOf(ActionsCategoryId).size();
    const std::optional<TilePlace> addTile = tilePlaceInGridWindow(AddToGridActionId);
    ASSERT_TRUE(addTile) << "the grid has no Add to Grid tile";
    std::optional<QRect> grid = openGrid();
    ASSERT_TRUE(grid) << "a click on the status item did not open the grid";
    EXPECT_EQ(grid->size(), addTile->gridWindowSize);
    shot(QStringLiteral("grid-from-tray"));

    // 3. The Add to Grid tile pops up the add-action menu.
    QRect copyItem;
    {
        QWidget view;
        auto menu = std::make_shared<AddActionMenuController>();
        menu->setContentView(&view);
        menu->addActionMenuButton(nullptr);
        for (QAction* entry : menu->actionMenu()->actions()) {
            if (entry->text() == QStringLiteral("Copy Files"))
                copyItem = menu->actionMenu()->actionGeometry(entry);
        }
    }
    ASSERT_FALSE(copyItem.isNull()) << "Copy Files is not in the add-action menu";
    clickAt(grid->topLeft() + addTile->centre.toPoint());
    std::optional<QRect> addMenu;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return (addMenu = windowGeometry(QStringLiteral("^Add Action Menu$"))).has_value(); }, StepTimeoutMs))
        << "the add-action menu did not open";
    shot(QStringLiteral("add-action-menu"), addMenu);

    // 4. "Copy Files" asks for its folder; the folder is typed into the chooser and taken.
    clickAt(addMenu->topLeft() + copyItem.center());
    std::optional<QRect> chooser;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return (chooser = windowGeometry(QStringLiteral("^Choose Folder$"))).has_value(); }, StepTimeoutMs))
        << "the folder chooser did not open";
    waitUntilSteady(*chooser);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), copies});
    shot(QStringLiteral("copy-files-chooser"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(
        TestEnvironment::waitUntil([&] { return !windowGeometry(QStringLiteral("^Choose Folder$")); }, StepTimeoutMs))
        << "the chooser did not take the folder";
    qint64 copyTile = 0;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            readProgramState();
            const QList<QVariantMap> rows = GridDatabase::sharedGridDatabase().runQuery(
                QStringLiteral("SELECT id FROM actions WHERE type = 'Copy Files'"));
            copyTile = rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("id")).toLongLong();
            return copyTile > 0;
        },
        StepTimeoutMs))
        << "no Copy Files tile was added";
    EXPECT_EQ(tilesOf(FolderOrAppCategoryId).size() + tilesOf(ActionsCategoryId).size(), firstTiles + 1);

    // 5. The new tile in the grid, and a file dragged onto it from another program: the copy is made
    // and the status item shows its success image.
    const std::optional<TilePlace> copyPlace = tilePlaceInGridWindow(copyTile);
    ASSERT_TRUE(copyPlace) << "the Copy Files tile is not in the grid";
    QProcess& source = start(binPath(QStringLiteral("qv_end_to_end_helper")),
                             {QStringLiteral("drag-source"), dropped, QStringLiteral("40"), QStringLiteral("640")});
    std::optional<QRect> sourceWindow;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            return (sourceWindow = windowGeometry(QStringLiteral("^Quorvane end-to-end drag source$"))).has_value();
        },
        StepTimeoutMs));
    std::optional<QRect> icon;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (icon = trayIcon()).has_value(); }, StepTimeoutMs));
    QProcess& recorder = start(binPath(QStringLiteral("qv_end_to_end_helper")),
                               {QStringLiteral("record"), QString::number(icon->x()), QString::number(icon->y()),
                                QString::number(icon->width()), QString::number(icon->height()), m_frames,
                                QString::number(StartTimeoutMs / 1000)});
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !recordedFrames().isEmpty(); }, StepTimeoutMs));
    const QImage idle(QDir(m_frames).filePath(recordedFrames().first()));
    const StatusPictures pictures = statusPictures(icon->size(), idle.pixelColor(0, 0));
    EXPECT_EQ(classify(idle, pictures), StatusLook::Idle);

    grid = openGrid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->size(), copyPlace->gridWindowSize);
    shot(QStringLiteral("copy-files-tile"));
    dragWithMouse(sourceWindow->center(), grid->topLeft() + copyPlace->centre.toPoint());
    const QString copy = copies + QStringLiteral("/Holiday Notes.txt");
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            QFile file(copy);
            return file.open(QIODevice::ReadOnly) && file.readAll() == "dragged from another program\n";
        },
        StepTimeoutMs))
        << "the file was not copied into the chosen folder";
    EXPECT_TRUE(QFileInfo::exists(dropped)) << "a copy leaves the original";
    bool success = false;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            const QStringList frames = recordedFrames();
            for (const QString& frame : frames) {
                if (classify(QImage(QDir(m_frames).filePath(frame)), pictures) == StatusLook::Success)
                    success = true;
            }
            return success;
        },
        StepTimeoutMs))
        << "the status item did not show success";
    recorder.terminate();
    recorder.waitForFinished(ExitTimeoutMs);
    shot(QStringLiteral("file-copied"));

    // 6. A long press switches edit mode on: the tiles change their look; a tile dragged past the
    // next one takes its place, and the order is stored.
    closeGrid();
    readProgramState();
    // The Copy Files tile stands beside the Downloads folder's, among the folders and applications.
    const QList<qint64> order = tilesOf(FolderOrAppCategoryId);
    ASSERT_GE(order.size(), 2) << "the grid needs two tiles to reorder";
    QList<TilePlace> places;
    for (qint64 id : order) {
        const std::optional<TilePlace> place = tilePlaceInGridWindow(id);
        ASSERT_TRUE(place);
        places << *place;
    }
    grid = openGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), places[0].gridWindowSize);
    const QPoint first = grid->topLeft() + places[0].centre.toPoint();
    EXPECT_TRUE(longPress(first, *grid)) << "edit mode did not change the grid's look";
    EXPECT_TRUE(gridWindow().has_value()) << "the long press closed the grid";
    shot(QStringLiteral("edit-mode"));
    const QPointF past = places.size() > 2 ? (places[1].centre + places[2].centre) / 2
                                           : places[1].centre + (places[1].centre - places[0].centre) / 2;
    pressAndMove(first, grid->topLeft() + past.toPoint());
    shot(QStringLiteral("reorder"));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QList<qint64> moved = order;
    moved.move(0, 1);
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            readProgramState();
            return tilesOf(FolderOrAppCategoryId) == moved;
        },
        StepTimeoutMs))
        << "the new order was not stored";

    // 7. A right click on a tile opens its menu.
    grid = openGrid();
    ASSERT_TRUE(grid);
    const QPoint second = grid->topLeft() + places[1].centre.toPoint();
    // The pointer rests on the tile before the click, as a hand's does.
    xdotool({QStringLiteral("mousemove"), number(second.x()), number(second.y())});
    QThread::msleep(200);
    xdotool({QStringLiteral("click"), QStringLiteral("3")});
    std::optional<QRect> tileMenu;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return (tileMenu = windowGeometry(QStringLiteral("^Tile Menu$"))).has_value(); }, StepTimeoutMs))
        << "the tile menu did not open";
    shot(QStringLiteral("tile-menu"), tileMenu);
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(
        TestEnvironment::waitUntil([&] { return !windowGeometry(QStringLiteral("^Tile Menu$")); }, StepTimeoutMs));
    closeGrid();

    // 8. The Stash Line: a file dropped on its empty tile makes a shelf, which the grid shows.
    readProgramState();
    const std::optional<TilePlace> emptyShelf = tilePlaceInGridWindow(StashlineController::BaseActionId);
    ASSERT_TRUE(emptyShelf) << "the grid has no Stash Line tile";
    grid = openGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), emptyShelf->gridWindowSize);
    dragWithMouse(sourceWindow->center(), grid->topLeft() + emptyShelf->centre.toPoint());
    QVariantList shelves;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            UserDefaults::resetStandard();
            shelves = UserDefaults::standard().arrayForKey(StashlineController::DefaultsKey);
            return !shelves.isEmpty();
        },
        StepTimeoutMs))
        << "no shelf was made";
    EXPECT_EQ(shelves.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Holiday Notes.txt"));
    source.terminate();
    source.waitForFinished(ExitTimeoutMs);
    readProgramState();
    const std::optional<TilePlace> shelf = tilePlaceInGridWindow(StashlineController::BaseActionId + 1);
    ASSERT_TRUE(shelf) << "the shelf has no tile";
    // The grid is rebuilt with the shelf a moment after the drop, and may close after it: it is taken
    // as shown once it has kept the shelf's size for a second.
    const auto showsShelf = [&] { return (grid = gridWindow()) && grid->size() == shelf->gridWindowSize; };
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            if (showsShelf() && !TestEnvironment::waitUntil([&] { return !showsShelf(); }, 1000))
                return true;
            closeGrid();
            openGrid();
            return false;
        },
        StepTimeoutMs))
        << "the grid does not show the shelf";
    shot(QStringLiteral("stash-line-file-in"));

    // 9. The shelf dragged out of the grid towards another program: the drag starts and its image
    // follows the pointer.
    QProcess& target = start(binPath(QStringLiteral("qv_end_to_end_helper")),
                             {QStringLiteral("drop-target"), QStringLiteral("700"), QStringLiteral("500")});
    std::optional<QRect> targetWindow;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            return (targetWindow = windowGeometry(QStringLiteral("^Quorvane end-to-end drop target$"))).has_value();
        },
        StepTimeoutMs));
    grid = openGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), shelf->gridWindowSize);
    const QSet<QString> beforeDrag = programWindows();
    pressAndMove(grid->topLeft() + shelf->centre.toPoint(), targetWindow->center());
    std::optional<QRect> dragImage;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            dragImage = newProgramWindow(beforeDrag);
            return dragImage && dragImage->adjusted(-40, -40, 40, 40).contains(targetWindow->center());
        },
        StepTimeoutMs))
        << "no drag image follows the pointer";
    shot(QStringLiteral("stash-line-drag-out"));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QByteArray received;
    TestEnvironment::waitUntil(
        [&] {
            received += target.readAll();
            return received.contains("received ");
        },
        3000);
    std::cout << (received.contains("received ") ? "the shelf reached the other program: "
                                                 : "the shelf's drop did not reach the other program: ")
              << received.toStdString() << std::endl;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !newProgramWindow(beforeDrag); }, StepTimeoutMs))
        << "the drag did not end";
    target.terminate();
    target.waitForFinished(ExitTimeoutMs);
    closeGrid();

    // 10. The gear menu; its first entry opens the preferences and closes the grid.
    const int tabs = tabsToShortcutRecorder();
    const std::optional<QPoint> userActionsItem = preferencesToolbarItem(QStringLiteral("User Actions"));
    const std::optional<QPoint> updatesItem = preferencesToolbarItem(QStringLiteral("Updates"));
    ASSERT_TRUE(userActionsItem && updatesItem);
    std::optional<QRect> gearMenu = openGearMenu();
    ASSERT_TRUE(gearMenu);
    shot(QStringLiteral("gear-menu"), gearMenu);
    chooseGearEntry(1);
    std::optional<QRect> preferences;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return (preferences = windowGeometry(QStringLiteral("^General - Quorvane$"))).has_value(); },
        StepTimeoutMs))
        << "the preferences did not open";
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow(); }, StepTimeoutMs));

    // 11. The preferences' panes; in General, a combination recorded for the grid. The keys reach the
    // window in their order once it has the keyboard.
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return hasKeyboardFocus(QStringLiteral("^General - Quorvane$")); },
                                           StepTimeoutMs))
        << "the preferences did not take the keyboard";
    for (int i = 0; i < tabs; ++i)
        key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    // The recorded combination works at once: the hot key step below shows it.
    // Without Alt: the grid takes an Alt it sees as the key for edit mode.
    key(QStringLiteral("ctrl+shift+j"));
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            const std::optional<RecordedShortcut> stored = storedGridShortcut();
            return stored && stored->keyCode == Qt::Key_J;
        },
        StepTimeoutMs))
        << "the combination was not recorded";
    m_hotKey = QStringLiteral("ctrl+shift+j");
    shot(QStringLiteral("preferences-general"), preferences);
    const QList<std::pair<QString, QPoint>> panes = {{QStringLiteral("User Actions"), *userActionsItem},
                                                     {QStringLiteral("Updates"), *updatesItem}};
    for (const auto& [pane, item] : panes) {
        clickAt(preferences->topLeft() + item);
        std::optional<QRect> shown;
        EXPECT_TRUE(TestEnvironment::waitUntil(
            [&] {
                return (shown = windowGeometry(QLatin1Char('^') + pane + QStringLiteral(" - Quorvane$"))).has_value();
            },
            StepTimeoutMs))
            << "the " << pane.toStdString() << " pane did not show";
        shot(QStringLiteral("preferences-") + pane.toLower().replace(QLatin1Char(' '), QLatin1Char('-')), shown);
    }

    // 12. The recorded hot key opens the grid and closes it again.
    key(m_hotKey);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs))
        << "the hot key did not open the grid";
    shot(QStringLiteral("hot-key"), grid);
    key(m_hotKey);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow(); }, StepTimeoutMs))
        << "the hot key did not close the grid";

    // 13. A quorvane:// link installs an action from the local catalogue and says so.
    serveCatalogueAction(server, QStringLiteral("Resize Images"));
    startAgainServing({QStringLiteral("quorvane://Resize%20Images")});
    const QString installed =
        DirectoryLocations::userActionsDirectory() + QStringLiteral("/Resize Images.qvbundle/action.rb");
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return QFileInfo::exists(installed); }, StepTimeoutMs))
        << "the action was not installed";
    std::optional<QRect> alert;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return (alert = windowGeometry(QStringLiteral("^Quorvane$"))).has_value(); }, StepTimeoutMs))
        << "no alert said that it was installed";
    shot(QStringLiteral("catalogue-install"), alert);
    key(QStringLiteral("Return"));
    EXPECT_TRUE(
        TestEnvironment::waitUntil([&] { return !windowGeometry(QStringLiteral("^Quorvane$")); }, StepTimeoutMs))
        << "the alert did not close";

    // 14. The debug console from the gear menu, with the tasks of the tour in it.
    gearMenu = openGearMenu();
    ASSERT_TRUE(gearMenu);
    chooseGearEntry(3);
    std::optional<QRect> console;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return (console = windowGeometry(QStringLiteral("^Debug Console$"))).has_value(); }, StepTimeoutMs))
        << "the debug console did not open";
    shot(QStringLiteral("debug-console"), console);

    // 15. Quit from the gear menu: the program ends normally and nothing it started runs on.
    const QList<qint64> running = processesOfThisHome();
    ASSERT_TRUE(running.contains(program.processId())) << "the program is not found by its home";
    gearMenu = openGearMenu();
    ASSERT_TRUE(gearMenu);
    // Contact Support and API Documentation have no address in the shipped settings: the keys pass
    // over them.
    chooseGearEntry(6);
    EXPECT_TRUE(program.waitForFinished(StepTimeoutMs)) << "the program did not quit";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    for (const auto& process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            process->waitForFinished(ExitTimeoutMs);
        }
    }
    QList<qint64> left;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return (left = processesOfThisHome()).isEmpty(); }, StepTimeoutMs))
        << "processes of the program are left, the first: " << left.value(0);
    EXPECT_FALSE(trayIcon().has_value()) << "the status item stayed in the tray";
    shot(QStringLiteral("quit"));
}
} // namespace
