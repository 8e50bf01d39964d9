// The whole program as a user meets it: the real `quorvane` under a real X server with a tray, reached
// by a second start, with a real file dragged from another program onto one of its tiles.
#include "EndToEndSupport.h"

#include "ActionFileParser.h"
#include "ActionLayer.h"
#include "AddActionMenuController.h"
#include "AppDelegate.h"
#include "Bookmarks.h"
#include "BundleLocator.h"
#include "CALayerButton.h"
#include "DirectoryLocations.h"
#include "GridAction.h"
#include "GridBackground.h"
#include "GridCellHooks.h"
#include "GridController.h"
#include "GridDatabase.h"
#include "GridLayout.h"
#include "GridWindow.h"
#include "HttpServer.h"
#include "Icons.h"
#include "LayerTransaction.h"
#include "NotificationCenter.h"
#include "GridControllerHooks.h"
#include "PreferencesController.h"
#include "RecordedShortcut.h"
#include "SettingsMenuController.h"
#include "SingleInstance.h"
#include "ShortcutRecorder.h"
#include "Scheduler.h"
#include "ScreenCoordinates.h"
#include "SpecialGridActions.h"
#include "StatusItemFrameSource.h"
#include "StashlineController.h"
#include "StatusItemView.h"
#include "TestArchive.h"
#include "X11Observer.h"
#include "TaskStatus.h"
#include "TaskStatusController.h"
#include "TaskStatusLayer.h"
#include "TaskStatusLayers.h"
#include "UserDefaults.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenu>
#include <QMap>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QSlider>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <cmath>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Stores a "Move Files" tile onto a folder, with a plain icon of one colour; answers its id.
qint64 storeMoveFilesTile(const QString& name, qint64 category, qint64 position, const QString& folder,
                          const QColor& colour)
{
    GridAction tile;
    tile.setName(name);
    tile.setType(QStringLiteral("Move Files"));
    tile.setCategory(category);
    tile.setPosition(position);
    tile.setUsingDefaultIcon(false);
    const qint64 id =
        GridDatabase::sharedGridDatabase().addAction(tile.actionDict(), {{QStringLiteral("path"), folder}});
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    icon.fill(colour);
    EXPECT_TRUE(Icons::sharedIcons().saveIcon(icon, id));
    return id;
}

// Where the cancel button of a single task row lies in the grid window, with the grid built here as
// the program builds it.
std::optional<TilePlace> cancelPlaceInGridWindow()
{
    TaskStatusController& rows = TaskStatusController::sharedTaskStatusController();
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::gray);
    std::optional<TilePlace> place;
    {
        GridController controller;
        const std::shared_ptr<TaskStatus> row = rows.newTaskWithIcon(icon);
        controller.prepareGrid();
        controller.openGrid();
        LayerTransaction::flush();
        controller.gridBackground()->layoutIfNeeded();
        const auto rowLayer = TaskStatusLayers::sharedTaskStatusLayers().layerForTask(row.get());
        const auto button = rowLayer ? rowLayer->cancelButton() : nullptr;
        if (button) {
            const QRectF inMain = button->convertRectToLayer(button->bounds(), controller.mainLayer().get());
            if (const std::optional<QRectF> onScreen = GridCellHooks::shared().callMainLayerRectToScreen(inMain)) {
                const QRect window = controller.gridWindow()->geometry();
                place = TilePlace{window.size(), onScreen->center() - QPointF(window.topLeft())};
            }
        }
        rows.destroyTask(row.get());
        controller.closeGrid();
    }
    TaskStatusLayers::sharedTaskStatusLayers().setHostLayer(nullptr);
    return place;
}

TEST_F(EndToEndTest, FirstStartCreatesTheGridAndLaterStartsReachIt)
{
    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    const QString database = TestEnvironment::home() + QStringLiteral("/.local/share/Quorvane 3/Actions.qvdb");
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return QFileInfo::exists(database); }, StartTimeoutMs));
    screenshot(QStringLiteral("started"));

    // A later start hands its arguments over and ends; the running program stays and opens its grid.
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return gridWindow().has_value(); }, StepTimeoutMs));
    screenshot(QStringLiteral("grid-open"));
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs));
    EXPECT_EQ(startAgain({}), 0);
    EXPECT_EQ(program.state(), QProcess::Running);
}

// A tile, the running program with its grid open, a file to drop in another program's window, and
// the status item's icon watched.
class DropOnTileTest : public EndToEndTest {
protected:
    void setUpScene(const QString& fixture, const QString& actionName)
    {
        const qint64 id = storeFixtureTile(fixture, actionName);
        ASSERT_GT(id, 0);
        const std::optional<TilePlace> tile = tilePlaceInGridWindow(id);
        ASSERT_TRUE(tile) << "the tile is not in the grid";
        // The program opens the database itself.
        GridDatabase::resetSharedGridDatabase();

        m_dropped = TestEnvironment::home() + QStringLiteral("/Dropped File.txt");
        QFile file(m_dropped);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("dropped from another program\n");
        file.close();

        m_program = &startProgram();
        ASSERT_FALSE(HasFailure());
        m_source = &start(binPath(QStringLiteral("qv_end_to_end_helper")),
                          {QStringLiteral("drag-source"), m_dropped, QStringLiteral("40"), QStringLiteral("640")});
        ASSERT_TRUE(TestEnvironment::waitUntil(
            [&] {
                return (m_sourceWindow = windowGeometry(QStringLiteral("^Quorvane end-to-end drag source$")))
                    .has_value();
            },
            StepTimeoutMs));

        ASSERT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
        std::optional<QRect> grid;
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs));
        // The grid the program shows is the one built here.
        EXPECT_EQ(grid->size(), tile->gridWindowSize);
        m_target = grid->topLeft() + tile->centre.toPoint();
        screenshot(QStringLiteral("grid-open"));

        // The icon is watched from before the drop; the pictures it may show are drawn here by the
        // same view, over the background the tray gives it.
        std::optional<QRect> icon;
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (icon = trayIcon()).has_value(); }, StepTimeoutMs))
            << "the status item is not in the tray";
        start(binPath(QStringLiteral("qv_end_to_end_helper")),
              {QStringLiteral("record"), QString::number(icon->x()), QString::number(icon->y()),
               QString::number(icon->width()), QString::number(icon->height()), m_frames,
               QString::number(StartTimeoutMs / 1000)});
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !recordedFrames().isEmpty(); }, StepTimeoutMs));
        // The grid's opening animation may still pass over the icon, and over the corner that gives the
        // tray's background, in the first frames.
        qsizetype checked = 0;
        ASSERT_TRUE(TestEnvironment::waitUntil(
            [&] {
                const QStringList frames = recordedFrames();
                for (; checked < frames.size(); ++checked) {
                    const QImage frame(QDir(m_frames).filePath(frames[checked]));
                    const StatusPictures pictures = statusPictures(icon->size(), frame.pixelColor(0, 0));
                    if (classify(frame, pictures) == StatusLook::Idle) {
                        m_pictures = pictures;
                        return true;
                    }
                }
                return false;
            },
            StepTimeoutMs))
            << "the tray shows the icon as drawn here";
    }

    void dropOnTile() { dragWithMouse(m_sourceWindow->center(), m_target); }

    // Waits until the status item has shown `look`; answers every look it showed by then, in order.
    QList<StatusLook> waitForStatusLook(StatusLook look)
    {
        QList<StatusLook> looks;
        const bool shown = TestEnvironment::waitUntil(
            [&] {
                const QStringList frames = recordedFrames();
                for (qsizetype i = looks.size(); i < frames.size(); ++i) {
                    const QString path = QDir(m_frames).filePath(frames[i]);
                    looks << classify(QImage(path), m_pictures);
                    if (looks.last() == look)
                        QFile::copy(path, shotPath(QStringLiteral("status-item")));
                }
                return looks.contains(look);
            },
            StepTimeoutMs);
        EXPECT_TRUE(shown) << "the status item did not show the awaited picture";
        return looks;
    }

    // The other program's report of how its drag ended.
    QByteArray waitForDragEnd()
    {
        QByteArray output;
        TestEnvironment::waitUntil(
            [&] {
                output += m_source->readAll();
                return output.contains("dropped ");
            },
            StepTimeoutMs);
        return output;
    }

    QProcess* m_program = nullptr;
    QProcess* m_source = nullptr;
    QString m_dropped;
    std::optional<QRect> m_sourceWindow;
    QPoint m_target;
    StatusPictures m_pictures;
};

TEST_F(DropOnTileTest, FileDraggedOntoATileRunsItsActionAndTheStatusItemShowsSuccess)
{
    setUpScene(QStringLiteral("Marker Files.quorvane"), QStringLiteral("Marker Files"));
    ASSERT_FALSE(HasFailure());
    dropOnTile();

    // The script ran with the drop: its marker names the event and the file.
    const QString expected = QStringLiteral("dragged\n%1\n").arg(m_dropped);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readMarker() == expected; }, StepTimeoutMs))
        << "the action's script did not write its marker";
    EXPECT_EQ(readMarker().toStdString(), expected.toStdString());
    screenshot(QStringLiteral("dropped"));
    // The other program saw its drop taken, as a copy.
    EXPECT_TRUE(waitForDragEnd().contains("dropped 1"));

    const QList<StatusLook> looks = waitForStatusLook(StatusLook::Success);
    EXPECT_FALSE(looks.contains(StatusLook::Failure));
    EXPECT_EQ(m_program->state(), QProcess::Running);
}

TEST_F(DropOnTileTest, AScriptThatFailsMakesTheStatusItemShowFailure)
{
    setUpScene(QStringLiteral("Failing Action.quorvane"), QStringLiteral("Failing Action"));
    ASSERT_FALSE(HasFailure());
    dropOnTile();
    EXPECT_TRUE(waitForDragEnd().contains("dropped 1"));

    const QList<StatusLook> looks = waitForStatusLook(StatusLook::Failure);
    EXPECT_FALSE(looks.contains(StatusLook::Success));
    screenshot(QStringLiteral("failed"));
    EXPECT_EQ(m_program->state(), QProcess::Running);
}

// The grid used by hand: clicks on a tile and on a running task's cancel button, a typed services
// key, a long press that switches edit mode on, and the special section folded by the up arrow.
class GridByHandTest : public EndToEndTest {
protected:
    std::optional<QRect> openGrid()
    {
        std::optional<QRect> grid;
        if (startAgain({QStringLiteral("--toggle-grid")}) != 0)
            return std::nullopt;
        TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs);
        // The open animation ends.
        if (grid)
            waitUntilStill(*grid);
        return grid;
    }

    // Gone, or ended and waiting only for its parent to collect it.
    static bool processGone(const QString& pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid.isEmpty() || !stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close > 0 && text.mid(close + 2, 1) == "Z";
    }
};

TEST_F(GridByHandTest, ClicksKeysAndALongPressReachTheGrid)
{
    const qint64 clickId = storeFixtureTile(QStringLiteral("Click Marker.quorvane"), QStringLiteral("Click Marker"));
    const qint64 slowId = storeFixtureTile(QStringLiteral("Slow Marker.quorvane"), QStringLiteral("Slow Marker"));
    ASSERT_GT(clickId, 0);
    ASSERT_GT(slowId, 0);
    const QString clickKey = GridDatabase::sharedGridDatabase().getGridActionWithId(clickId)->servicesKey();
    ASSERT_EQ(clickKey.size(), 1);
    const std::optional<TilePlace> clickTile = tilePlaceInGridWindow(clickId);
    const std::optional<TilePlace> slowTile = tilePlaceInGridWindow(slowId);
    const std::optional<TilePlace> cancel = cancelPlaceInGridWindow();
    ASSERT_TRUE(clickTile && slowTile && cancel);
    GridDatabase::resetSharedGridDatabase();

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());

    // A click on the tile runs its script.
    std::optional<QRect> grid = openGrid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->size(), clickTile->gridWindowSize);
    const QSize idleSize = grid->size();
    clickAt(grid->topLeft() + clickTile->centre.toPoint());
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readMarker() == QStringLiteral("clicked\n"); }, StepTimeoutMs))
        << "the click did not run the tile";
    QFile::remove(m_marker);
    TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs);

    // A click on the slow tile starts a script that ignores the termination signal, with a child and
    // a grandchild that ignore it too; its row's cancel button stops all three within 3 s, and the
    // row leaves.
    grid = openGrid();
    ASSERT_TRUE(grid);
    clickAt(grid->topLeft() + slowTile->centre.toPoint());
    QStringList pids;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            pids = readMarker().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return pids.size() == 2;
        },
        StepTimeoutMs))
        << "the slow script did not start";
    QFile grandchildFile(m_marker + QStringLiteral(".grandchild"));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return grandchildFile.size() > 0; }, StepTimeoutMs));
    ASSERT_TRUE(grandchildFile.open(QIODevice::ReadOnly));
    pids << QString::fromLatin1(grandchildFile.readAll().trimmed());
    for (const QString& pid : pids)
        EXPECT_FALSE(processGone(pid)) << pid.toStdString();
    // The click counts only when it finds the grid open: on a busy machine the grid may have closed
    // by the time it lands, and then it is opened again for another click.
    bool stopped = false;
    for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
        if (gridWindow())
            startAgain({QStringLiteral("--toggle-grid")});
        TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs);
        grid = openGrid();
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->size(), cancel->gridWindowSize) << "the grid has room for the task row";
        if (attempt == 0)
            screenshot(QStringLiteral("task-row"));
        if (!gridWindow())
            continue;
        clickAt(grid->topLeft() + cancel->centre.toPoint());
        stopped = TestEnvironment::waitUntil([&] { return std::all_of(pids.begin(), pids.end(), processGone); }, 3000);
        if (!stopped && gridWindow())
            break; // the click reached the open grid and the processes live on
    }
    EXPECT_TRUE(stopped) << "the script, its child or its grandchild is still running 3 s after the cancel";
    for (const QString& pid : pids) {
        if (!processGone(pid))
            ::kill(pid_t(pid.toLongLong()), SIGKILL);
    }
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            const std::optional<QRect> now = gridWindow();
            return !now || now->size() == idleSize;
        },
        StepTimeoutMs))
        << "the task row did not leave";
    QFile::remove(m_marker);
    if (gridWindow())
        startAgain({QStringLiteral("--toggle-grid")});
    TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs);

    // The tile's services key, typed into the open grid, runs it.
    grid = openGrid();
    ASSERT_TRUE(grid);
    xdotool({QStringLiteral("key"), clickKey.toLower()});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readMarker() == QStringLiteral("clicked\n"); }, StepTimeoutMs))
        << "the services key did not run the tile";
    QFile::remove(m_marker);
    TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs);

    // Holding the tile switches edit mode on; its release runs nothing.
    grid = openGrid();
    ASSERT_TRUE(grid);
    const QPoint tile = grid->topLeft() + clickTile->centre.toPoint();
    EXPECT_TRUE(longPress(tile, *grid)) << "holding the tile did not switch edit mode on";
    // Time in which a click's script would have written its marker: the release must run nothing.
    QThread::msleep(1500);
    EXPECT_FALSE(QFileInfo::exists(m_marker)) << "the release after a long press ran the tile";
    EXPECT_TRUE(gridWindow().has_value());
    run(binPath(QStringLiteral("qv_end_to_end_helper")),
        {QStringLiteral("screenshot"), m_screenshots + QStringLiteral("/grid-edit.png")});

    // The up arrow folds the special section: the grid loses its first row.
    xdotool({QStringLiteral("key"), QStringLiteral("Up")});
    std::optional<QRect> folded;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            folded = gridWindow();
            return folded && folded->height() < grid->height();
        },
        StepTimeoutMs))
        << "the section did not fold";
    // For the picture only: the tiles jiggle in edit mode, so the grid never comes to rest.
    QThread::msleep(500);
    run(binPath(QStringLiteral("qv_end_to_end_helper")),
        {QStringLiteral("screenshot"), m_screenshots + QStringLiteral("/grid-collapsed.png")});
    EXPECT_EQ(program.state(), QProcess::Running);
}

// Tiles moved by hand in the running program, and a tile's menu opened by a right click.
class ReorderEndToEndTest : public GridByHandTest {
protected:
    static inline const QList<QColor> Colours = {QColor(220, 40, 40), QColor(40, 200, 40), QColor(40, 40, 220)};

    // Three tiles of the "Actions" category, each with a plain icon of its own colour.
    QList<qint64> storeColouredTiles()
    {
        EXPECT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
            BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
        UserDefaults::standard().setBool(true, QStringLiteral("AssignedServiceKeys"));
        UserDefaults::standard().synchronize();
        GridDatabase& database = GridDatabase::sharedGridDatabase();
        database.loadDatabase();
        const QString folder = TestEnvironment::home() + QStringLiteral("/Destination");
        QDir().mkpath(folder);
        QList<qint64> ids;
        for (int i = 0; i < Colours.size(); ++i)
            ids << storeMoveFilesTile(QStringLiteral("Tile %1").arg(i + 1), ActionsCategoryId, i, folder, Colours[i]);
        return ids;
    }
    static QList<qint64> storedOrder()
    {
        GridDatabase::resetSharedGridDatabase();
        GridDatabase& database = GridDatabase::sharedGridDatabase();
        database.loadDatabase();
        QList<qint64> ids;
        const QList<QVariantMap> rows =
            database.runQuery(QStringLiteral("SELECT id FROM actions WHERE category_id = 2 ORDER BY position"));
        for (const QVariantMap& row : rows)
            ids << row.value(QStringLiteral("id")).toLongLong();
        GridDatabase::resetSharedGridDatabase();
        return ids;
    }
    // Which tile's colour the screen shows at a point: its strongest channel, also when darkened as a
    // highlighted image is; -1 for anything else.
    static int colourAt(const QImage& screen, QPoint at)
    {
        const QColor seen = screen.pixelColor(at);
        const int channels[] = {seen.red(), seen.green(), seen.blue()};
        const int strongest = int(std::max_element(std::begin(channels), std::end(channels)) - std::begin(channels));
        for (int i = 0; i < 3; ++i) {
            if (i != strongest && channels[strongest] - channels[i] < 40)
                return -1;
        }
        return strongest;
    }
    QImage screenImage(const QString& path)
    {
        run(binPath(QStringLiteral("qv_end_to_end_helper")), {QStringLiteral("screenshot"), path});
        return QImage(path);
    }
};

TEST_F(ReorderEndToEndTest, ATileDraggedPastTheNextOneStaysThereAndARightClickOpensItsMenu)
{
    const QList<qint64> ids = storeColouredTiles();
    QList<TilePlace> places;
    for (qint64 id : ids) {
        const std::optional<TilePlace> place = tilePlaceInGridWindow(id);
        ASSERT_TRUE(place);
        places << *place;
    }
    GridDatabase::resetSharedGridDatabase();
    startProgram();
    ASSERT_FALSE(HasFailure());

    std::optional<QRect> grid = openGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), places[0].gridWindowSize);
    const QPoint first = grid->topLeft() + places[0].centre.toPoint();
    const QPoint between = grid->topLeft() + ((places[1].centre + places[2].centre) / 2).toPoint();
    // The hand's pace: a rest before the press and after it, then steps.
    xdotool({QStringLiteral("mousemove"), number(first.x()), number(first.y())});
    QThread::msleep(200);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QThread::msleep(200);
    moveInSteps(first, between, 12);
    // Mid-move: the image under the pointer, the second tile slid into the first place once its
    // animation has run.
    QImage moving;
    TestEnvironment::waitUntil(
        [&] {
            moving = screenImage(m_screenshots + QStringLiteral("/reorder.png"));
            return colourAt(moving, grid->topLeft() + places[0].centre.toPoint()) == 1 &&
                   colourAt(moving, between) == 0;
        },
        StepTimeoutMs);
    EXPECT_EQ(colourAt(moving, grid->topLeft() + places[0].centre.toPoint()), 1);
    EXPECT_EQ(colourAt(moving, between), 0) << "the image does not follow the pointer";
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    const QList<qint64> moved = {ids[1], ids[0], ids[2]};
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return storedOrder() == moved; }, StepTimeoutMs))
        << "the new order was not stored";
    EXPECT_TRUE(
        TestEnvironment::waitUntil([&] { return !windowGeometry(QStringLiteral("^Moving Tile$")); }, StepTimeoutMs))
        << "the moving tile's window stayed";
    // A while after the move has ended, the grid must still be open.
    QThread::msleep(800);
    EXPECT_TRUE(gridWindow().has_value()) << "the grid closed after the move";

    // Reopened, the grid shows the new order.
    startAgain({QStringLiteral("--toggle-grid")});
    TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs);
    grid = openGrid();
    ASSERT_TRUE(grid);
    const QImage reopened = screenImage(shotPath(QStringLiteral("reopened")));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(colourAt(reopened, grid->topLeft() + places[i].centre.toPoint()), QList<int>({1, 0, 2})[i]) << i;

    // A right click on a tile opens its menu.
    const QPoint third = grid->topLeft() + places[2].centre.toPoint();
    // The pointer rests on the tile before the click, as a hand's does.
    xdotool({QStringLiteral("mousemove"), number(third.x()), number(third.y())});
    QThread::msleep(200);
    xdotool({QStringLiteral("click"), QStringLiteral("3")});
    std::optional<QRect> menu;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return (menu = windowGeometry(QStringLiteral("^Tile Menu$"))).has_value(); }, StepTimeoutMs))
        << "the tile menu did not open";
    screenshotWhenStill(m_screenshots + QStringLiteral("/tile-menu.png"), *menu);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !windowGeometry(QStringLiteral("^Tile Menu$")).has_value(); },
                                           StepTimeoutMs));
}

// Another program hands the running program a file and a link over the session bus.
class ServicesTest : public EndToEndTest {
protected:
    // Calls an entry of the program's Services object; answers gdbus's exit code.
    int callServices(const QString& method, const QStringList& arguments)
    {
        return run(QStringLiteral("gdbus"),
                   QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                               QStringLiteral("com.belmoxa.Quorvane3"), QStringLiteral("--object-path"),
                               QStringLiteral("/Services"), QStringLiteral("--method"),
                               QStringLiteral("com.belmoxa.Quorvane3.Services.") + method} +
                       arguments);
    }
    QString clipboardText()
    {
        QByteArray output;
        run(binPath(QStringLiteral("qv_end_to_end_helper")), {QStringLiteral("clipboard")}, &output);
        return QString::fromUtf8(output);
    }
};

TEST_F(ServicesTest, RunActionOpensTheGridAndShortenURLCopiesTheShortLink)
{
    HttpServer server;
    ASSERT_TRUE(server.start());
    bool rowShown = false;
    server.route("/urlshortener/v1/url", [&](const HttpServer::Request&) {
        // The request is out: the grid shows its row until the answer comes. For the picture only
        // (nothing is read from it), a moment for the row to slide in.
        QThread::msleep(300);
        screenshot(QStringLiteral("shortener-row"));
        rowShown = true;
        return HttpServer::Response{200, "application/json", R"({"id":"https://sho.rt/e2e"})", {}};
    });
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(server.baseUrl() + QStringLiteral("/urlshortener/v1/"), QStringLiteral("URLShortenerAddress"));
    defaults.setObject(QStringLiteral("Local"), QStringLiteral("URLShortenerName"));
    defaults.setObject(QStringLiteral("test-key"), QStringLiteral("URLShortenerKey"));
    defaults.synchronize();
    const QString file = TestEnvironment::home() + QStringLiteral("/Handed Over.txt");
    {
        QFile handed(file);
        ASSERT_TRUE(handed.open(QIODevice::WriteOnly));
        handed.write("from another program\n");
    }

    const qint64 id = storeFixtureTile(QStringLiteral("Marker Files.quorvane"), QStringLiteral("Marker Files"));
    ASSERT_GT(id, 0);
    const std::optional<TilePlace> tile = tilePlaceInGridWindow(id);
    ASSERT_TRUE(tile);
    GridDatabase::resetSharedGridDatabase();

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    // The entries are there once the launch has offered them.
    const QString files = QStringLiteral("['%1']").arg(file);
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            return callServices(QStringLiteral("runAction"), {files, QStringLiteral("''")}) == 0;
        },
        StartTimeoutMs));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return gridWindow().has_value(); }, StepTimeoutMs));
    std::optional<QRect> grid = gridWindow();
    // The open animation ends and the status line slides in.
    ASSERT_TRUE(grid && waitUntilStill(*grid));
    screenshot(QStringLiteral("services-grid"));

    // A click on a tile runs it on the file handed over, as a drop from another program.
    clickAt(grid->topLeft() + tile->centre.toPoint());
    const QString expected = QStringLiteral("dragged\n%1\n").arg(file);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readMarker() == expected; }, StepTimeoutMs))
        << readMarker().toStdString();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs));

    // The grid open, a link handed over: its row shows, then the short link is on the clipboard.
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return gridWindow().has_value(); }, StepTimeoutMs));
    EXPECT_EQ(callServices(QStringLiteral("shortenURL"), {QStringLiteral("'example.com/a/long/path'")}), 0);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return rowShown; }, StepTimeoutMs));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return clipboardText() == QStringLiteral("https://sho.rt/e2e"); },
                                           StepTimeoutMs))
        << clipboardText().toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, QByteArray("/urlshortener/v1/url?key=test-key"));
    // The link is remembered: the open grid shows the Recently Shared button at once.
    stillShot(QStringLiteral("recently-shared"), gridWindow());

    UserDefaults::resetStandard();
    const QVariantMap record = UserDefaults::standard().arrayForKey(QStringLiteral("RecentlyShared")).value(0).toMap();
    EXPECT_EQ(record.value(QStringLiteral("item")).toString(), QStringLiteral("https://sho.rt/e2e"));
    EXPECT_EQ(program.state(), QProcess::Running);
}

// A Copy Files task run by the program as a user runs it (a file handed over, a click on the tile):
// the file is copied and its task loads neither the network library nor its proxy and sign-in
// libraries, which only actions that reach a server may need.
TEST_F(ServicesTest, ACopyFilesTaskLoadsNoNetworkLibrary)
{
    const QString destination = TestEnvironment::home() + QStringLiteral("/Copied Here");
    ASSERT_TRUE(QDir().mkpath(destination));
    const QString file = TestEnvironment::home() + QStringLiteral("/To Copy.txt");
    {
        QFile copied(file);
        ASSERT_TRUE(copied.open(QIODevice::WriteOnly));
        copied.write("copied by a task\n");
    }
    const qint64 id = storeTile(QStringLiteral("Copy Files"), {{QStringLiteral("path"), destination}});
    ASSERT_GT(id, 0);
    // Sounds off, as a user may have them: the sound system links the network library itself.
    UserDefaults::standard().setBool(false, QStringLiteral("PlaySounds"));
    UserDefaults::standard().synchronize();
    const std::optional<TilePlace> tile = tilePlaceInGridWindow(id);
    ASSERT_TRUE(tile);
    GridDatabase::resetSharedGridDatabase();

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    const QString files = QStringLiteral("['%1']").arg(file);
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            return callServices(QStringLiteral("runAction"), {files, QStringLiteral("''")}) == 0;
        },
        StartTimeoutMs));
    std::optional<QRect> grid;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return (grid = gridWindow()).has_value() && grid->size() == tile->gridWindowSize; }, StepTimeoutMs));
    const QPoint at = grid->topLeft() + tile->centre.toPoint();
    xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    const QString copy = destination + QStringLiteral("/To Copy.txt");
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            QFile copied(copy);
            return copied.open(QIODevice::ReadOnly) && copied.readAll() == "copied by a task\n";
        },
        StepTimeoutMs))
        << "the file was not copied";
    EXPECT_FALSE(mapsLibrary(program, "libQt6Network"));
    EXPECT_FALSE(mapsLibrary(program, "libgssapi_krb5"));
    EXPECT_FALSE(mapsLibrary(program, "libproxy"));
    EXPECT_EQ(program.state(), QProcess::Running);
}

// "--run-action" with a file whose name is not valid text: the running program says so in an alert
// and opens no grid for it.
TEST_F(ServicesTest, RunActionSaysWhenAFileNameIsNotValidText)
{
    const QByteArray name = QFile::encodeName(TestEnvironment::home()) + "/Caf\xe9.txt";
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    // The entry is on the bus once an empty request is taken.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            return callServices(QStringLiteral("runAction"), {QStringLiteral("[]"), QStringLiteral("''")}) == 0;
        },
        StartTimeoutMs));

    // The shell hands the name over as its bytes, as a file manager's entry would.
    EXPECT_EQ(run(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --run-action \"$(printf 'Caf\\351.txt')\""),
                   binPath(QStringLiteral("quorvane"))}),
              0);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return programDialog().has_value(); }, StepTimeoutMs))
        << "no alert said that the name can't be used";
    QByteArray output;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            output += program.readAll();
            return output.contains((QStringLiteral("No action runs on a file whose name is not valid text: ") +
                                    TestEnvironment::home() + QStringLiteral("/Caf\uFFFD.txt"))
                                       .toUtf8());
        },
        StepTimeoutMs))
        << output.constData();
    screenshot(QStringLiteral("run-action-undecodable-name"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !programDialog().has_value(); }, StepTimeoutMs));
    EXPECT_FALSE(gridWindow().has_value());
    EXPECT_EQ(program.state(), QProcess::Running);
    ::unlink(name.constData());
}

// "--run-action" with a file that is gone by then, its name holding a line break (a file manager passes
// such names): the running program names it in an alert, as it does for a missing file given as an argument.
TEST_F(ServicesTest, RunActionSaysWhenAFileIsGone)
{
    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            return callServices(QStringLiteral("runAction"), {QStringLiteral("[]"), QStringLiteral("''")}) == 0;
        },
        StartTimeoutMs));

    EXPECT_EQ(run(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --run-action \"$(printf 'Gone\\nName.txt')\""),
                   binPath(QStringLiteral("quorvane"))}),
              0);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return programDialog().has_value(); }, StepTimeoutMs))
        << "no alert said that the file is gone";
    QByteArray output;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            output += program.readAll();
            return output.contains("Services: no such file: ");
        },
        StepTimeoutMs))
        << output.constData();
    screenshot(QStringLiteral("run-action-missing-file"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !programDialog().has_value(); }, StepTimeoutMs));
    EXPECT_FALSE(gridWindow().has_value());
    EXPECT_EQ(program.state(), QProcess::Running);
}

// Another program's drag shows the strip at the tray icon; dragging into it opens the grid.
class ScreenTopStripTest : public EndToEndTest {
protected:
    std::optional<QRect> strip() { return windowGeometry(QStringLiteral("^ScreenTopDragWindow$")); }

    // Presses the button over the other program's window and drags a little way out of it.
    void beginDrag()
    {
        const QPoint from = m_sourceWindow->center();
        // The hand's pace: a rest before the press and after it.
        xdotool({QStringLiteral("mousemove"), number(from.x()), number(from.y())});
        QThread::msleep(200);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        QThread::msleep(200);
        m_pointer = from + QPoint(120, -120);
        moveInSteps(from, m_pointer);
    }

    // The strip shows at the edge of the tray (under the icon along the top, over it along the
    // bottom); dragging into it opens the grid at the icon, which stays open while the drag goes on
    // over it; a drop on a tile runs its action. A drag let go over nothing only shows the strip.
    void dragThroughTheStripOntoATile(bool bottomPanel)
    {
        const qint64 id = storeFixtureTile(QStringLiteral("Marker Files.quorvane"), QStringLiteral("Marker Files"));
        ASSERT_GT(id, 0);
        std::optional<TilePlace> tile = tilePlaceInGridWindow(id);
        ASSERT_TRUE(tile) << "the tile is not in the grid";
        // Standing on the icon, the grid's content moves up by the arrow's room.
        if (bottomPanel)
            tile->centre.ry() -= GridBackground::ArrowRoom;
        GridDatabase::resetSharedGridDatabase();
        const QString dropped = TestEnvironment::home() + QStringLiteral("/Dragged To The Strip.txt");
        QFile file(dropped);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("dragged past the strip\n");
        file.close();

        startProgram();
        ASSERT_FALSE(HasFailure());
        QProcess& source = start(binPath(QStringLiteral("qv_end_to_end_helper")),
                                 {QStringLiteral("drag-source"), dropped, QStringLiteral("40"), QStringLiteral("640")});
        ASSERT_TRUE(TestEnvironment::waitUntil(
            [&] {
                return (m_sourceWindow = windowGeometry(QStringLiteral("^Quorvane end-to-end drag source$")))
                    .has_value();
            },
            StepTimeoutMs));
        std::optional<QRect> icon;
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (icon = trayIcon()).has_value(); }, StepTimeoutMs))
            << "the status item is not in the tray";
        const QByteArray display = xdotool({QStringLiteral("getdisplaygeometry")}).trimmed();
        const int screenWidth = display.split(' ').value(0).toInt();
        const int screenHeight = display.split(' ').value(1).toInt();
        ASSERT_GT(screenWidth, 0);
        ASSERT_EQ(icon->top() > screenHeight / 2, bottomPanel) << "the tray is not along the expected edge";
        // Nothing shows before a drag.
        EXPECT_FALSE(strip().has_value());

        beginDrag();
        std::optional<QRect> shown;
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (shown = strip()).has_value(); }, StepTimeoutMs))
            << "the strip did not show for the drag";
        screenshot(QStringLiteral("strip"));
        const QString shot = bottomPanel ? QStringLiteral("/strip-bottom.png") : QStringLiteral("/strip.png");
        QFile::remove(m_screenshots + shot);
        QFile::copy(shotPath(QStringLiteral("strip")), m_screenshots + shot);
        // At the icon: centred on it, unless that would run off the screen's right edge; at the tray's
        // edge of the screen, which has no panel the desktop reports.
        const double centred = icon->x() + icon->width() / 2.0 - shown->width() / 2.0;
        EXPECT_LE(std::abs(shown->left() - std::min(centred, double(screenWidth - shown->width()))), 1.0);
        EXPECT_LE(shown->left(), icon->center().x());
        EXPECT_GE(shown->right(), icon->center().x());
        if (bottomPanel)
            EXPECT_EQ(shown->bottom(), screenHeight - 1);
        else
            EXPECT_EQ(shown->top(), 0);
        EXPECT_FALSE(gridWindow().has_value());

        // Into the strip: the grid opens at the icon.
        moveInSteps(m_pointer, shown->center());
        std::optional<QRect> grid;
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs))
            << "the grid did not open";
        // It stays open while the drag goes on over it, well past the strip's closing delay: a time in
        // which it must not close.
        QThread::msleep(800);
        grid = gridWindow();
        ASSERT_TRUE(grid) << "the grid closed at once";
        if (bottomPanel)
            EXPECT_NEAR(grid->bottom() + 1, icon->top() + 12, 2) << "the grid does not stand on the icon";
        else
            EXPECT_NEAR(grid->top(), icon->bottom() + 1 - 12, 2) << "the grid does not hang under the icon";
        const QPoint target = grid->topLeft() + tile->centre.toPoint();
        const QPoint inStrip = shown->center();
        // Moves at a hand's pace over the strip, in which the grid must not close.
        for (int i = 0; i < 6; ++i) {
            xdotool({QStringLiteral("mousemove"), number(inStrip.x() - 4 * (i % 2)), number(inStrip.y() - 6 * i)});
            QThread::msleep(250);
        }
        EXPECT_TRUE(gridWindow().has_value()) << "the grid closed while the drag went on over it";
        screenshot(QStringLiteral("grid-open"));
        // Onto the tile, and drop.
        moveInSteps(inStrip - QPoint(0, 30), target);
        hoverForTheDrop(target);
        screenshot(QStringLiteral("before-drop"));
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        const QString expected = QStringLiteral("dragged\n%1\n").arg(dropped);
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readMarker() == expected; }, StepTimeoutMs))
            << "the action's script did not write its marker";
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value() && !strip().has_value(); },
                                               StepTimeoutMs));
        QByteArray output;
        TestEnvironment::waitUntil(
            [&] {
                output += source.readAll();
                return output.contains("dropped ");
            },
            StepTimeoutMs);
        EXPECT_TRUE(output.contains("dropped 1"));

        // A second drag, let go over nothing: the strip shows, then goes with the release.
        beginDrag();
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return strip().has_value(); }, StepTimeoutMs))
            << "the strip did not show for the second drag";
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !strip().has_value(); }, StepTimeoutMs))
            << "the strip stayed after the release";
        screenshot(QStringLiteral("released"));
        EXPECT_FALSE(gridWindow().has_value());
        EXPECT_EQ(readMarker(), expected) << "nothing more ran";
    }

    QPoint m_pointer;
    std::optional<QRect> m_sourceWindow;
};

TEST_F(ScreenTopStripTest, AnotherProgramsDragShowsTheStripUnderTheIconAndDraggingIntoItOpensTheGrid)
{
    dragThroughTheStripOntoATile(false);
}

// Run with the tray along the bottom edge (QV_TRAY_EDGE=bottom).
class BottomPanelStripTest : public ScreenTopStripTest {};

TEST_F(BottomPanelStripTest, TheStripShowsOverTheIconAndTheGridItOpensStaysOpenUnderTheDrag)
{
    dragThroughTheStripOntoATile(true);
}

// Standing on the icon, the grid opened from the strip lies over the strip: a "Move Files" tile comes
// to lie under the pointer that has just entered it. Let go there, the drag moves nothing; the same file
// dragged onto another tile on purpose then moves into that tile's folder. Each tile has its own.
TEST_F(BottomPanelStripTest, ADragLetGoWhereItEnteredTheStripMovesNothingIntoTheTileUnderIt)
{
    ASSERT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
        BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
    UserDefaults::standard().setBool(true, QStringLiteral("AssignedServiceKeys"));
    UserDefaults::standard().synchronize();
    GridDatabase::sharedGridDatabase().loadDatabase();
    QList<qint64> ids;
    QStringList destinations;
    for (int i = 0; i < 12; ++i) {
        destinations << TestEnvironment::home() + QStringLiteral("/Destination %1").arg(i + 1);
        ASSERT_TRUE(QDir().mkpath(destinations.last()));
        ids << storeMoveFilesTile(QStringLiteral("Move %1").arg(i + 1), ActionsCategoryId, i, destinations.last(),
                                  QColor::fromHsv(i * 30, 170, 230));
    }
    QList<TilePlace> places;
    for (const qint64 id : ids) {
        std::optional<TilePlace> place = tilePlaceInGridWindow(id);
        ASSERT_TRUE(place) << "a tile is not in the grid";
        // Standing on the icon, the grid's content moves up by the arrow's room.
        place->centre.ry() -= GridBackground::ArrowRoom;
        places << *place;
    }
    GridDatabase::resetSharedGridDatabase();
    const QString dragged = TestEnvironment::home() + QStringLiteral("/Not Chosen.txt");
    QFile file(dragged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("left where it is\n");
    file.close();

    startProgram();
    ASSERT_FALSE(HasFailure());
    QProcess& source = start(binPath(QStringLiteral("qv_end_to_end_helper")),
                             {QStringLiteral("drag-source"), dragged, QStringLiteral("40"), QStringLiteral("440")});
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            return (m_sourceWindow = windowGeometry(QStringLiteral("^Quorvane end-to-end drag source$"))).has_value();
        },
        StepTimeoutMs));
    std::optional<QRect> icon;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (icon = trayIcon()).has_value(); }, StepTimeoutMs))
        << "the status item is not in the tray";
    const int screenHeight = xdotool({QStringLiteral("getdisplaygeometry")}).trimmed().split(' ').value(1).toInt();
    ASSERT_GT(icon->top(), screenHeight / 2) << "the tray is not along the bottom edge";

    // Where the grid stands on the icon.
    ASSERT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    std::optional<QRect> grid;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs));
    ASSERT_EQ(grid->size(), places.first().gridWindowSize);
    ASSERT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs));

    beginDrag();
    std::optional<QRect> shown;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (shown = strip()).has_value(); }, StepTimeoutMs))
        << "the strip did not show for the drag";
    // A tile that will lie over the strip, where the drag enters it: a point of its lower half (a tile
    // reaches at least half an icon below its middle) inside the strip.
    std::optional<QPoint> entry;
    qsizetype entered = -1;
    for (qsizetype i = 0; i < places.size(); ++i) {
        const QPoint centre = grid->topLeft() + places[i].centre.toPoint();
        const QPoint point(centre.x(), std::max(centre.y(), shown->top() + 8));
        if (shown->adjusted(4, 0, -4, 0).contains(point) && point.y() - centre.y() <= 24) {
            entry = point;
            entered = i;
        }
    }
    ASSERT_TRUE(entry) << "no tile of the grid lies over the strip";
    // Down to the strip's edge, then one step into it: the drag enters the strip there.
    moveInSteps(m_pointer, QPoint(entry->x(), shown->top() - 6));
    xdotool({QStringLiteral("mousemove"), number(entry->x()), number(entry->y())});
    std::optional<QRect> opened;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (opened = gridWindow()).has_value(); }, StepTimeoutMs))
        << "the drag into the strip did not open the grid";
    ASSERT_EQ(opened->topLeft(), grid->topLeft());
    // The hand rests where it entered, as still as a hand is, until the grid has answered the drag there.
    hoverForTheDrop(*entry);
    screenshot(QStringLiteral("before-release"));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QByteArray output;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            output += source.readAll();
            return output.contains("dropped ");
        },
        StepTimeoutMs))
        << "the drag did not end";
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return gridWindow().has_value(); }, StepTimeoutMs))
        << "the grid closed after the drop it refused";

    // The same file onto another tile, on purpose: it arrives in that tile's folder, and only there.
    const qsizetype chosen = entered == 0 ? 1 : 0;
    dragWithMouse(m_sourceWindow->center(), grid->topLeft() + places[chosen].centre.toPoint());
    const QString arrived = destinations[chosen] + QStringLiteral("/Not Chosen.txt");
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return QFileInfo::exists(arrived); }, StepTimeoutMs))
        << "the file did not reach the tile it was dropped on";
    EXPECT_EQ(QDir(destinations[entered]).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList())
        << "the file was moved into a tile nobody chose";
    EXPECT_FALSE(QFileInfo::exists(dragged));
}

// Drags of other programs through the strip: what they leave on the open grid, and drags that carry
// nothing a tile takes.
class StripDragsTest : public ScreenTopStripTest {
protected:
    // The grid built here has the program's Stash Line tile.
    void SetUp() override
    {
        ScreenTopStripTest::SetUp();
        StashlineController::sharedStashlineController().reset();
        StashlineController::sharedStashlineController().fillHooks();
    }

    void TearDown() override
    {
        ScreenTopStripTest::TearDown();
        StashlineController::sharedStashlineController().clearHooks();
        StashlineController::sharedStashlineController().reset();
    }

    // Another program's window from which a drag starts: `command` of the helper, with its arguments
    // before the window's place.
    std::optional<QRect> startSource(const QString& command, const QStringList& arguments, QPoint at,
                                     const QString& title)
    {
        start(binPath(QStringLiteral("qv_end_to_end_helper")),
              QStringList{command} + arguments + QStringList{QString::number(at.x()), QString::number(at.y())});
        std::optional<QRect> window;
        EXPECT_TRUE(
            TestEnvironment::waitUntil([&] { return (window = windowGeometry(title)).has_value(); }, StepTimeoutMs));
        return window;
    }

    // The screen once the grid's part of it looks the same twice in a row.
    QImage settledScreen(const QString& step, const QRect& grid)
    {
        const QString path = shotPath(step);
        run(binPath(QStringLiteral("qv_end_to_end_helper")),
            {QStringLiteral("screenshot"), path, number(grid.x()), number(grid.y()), number(grid.width()),
             number(grid.height())});
        return QImage(path);
    }

    // How far each tile's square in `shot` is from the same square in `reference`: the largest mean
    // difference of the tiles.
    static double tilesDifference(const QImage& shot, const QImage& reference, const QList<QPoint>& centres)
    {
        double largest = 0;
        for (const QPoint& centre : centres) {
            const QRect square(centre - QPoint(16, 16), QSize(32, 32));
            largest = std::max(largest, difference(shot.copy(square), reference.copy(square)));
        }
        return largest;
    }
};

// Text let go over a tile that takes only files is refused and the grid stays open. Its tiles are no
// longer dimmed for the text: the Stash Line, "Add to Grid", the files tile and a click-only tile look
// as in a grid opened without a drag, and a file dragged in from another program runs the files tile.
TEST_F(StripDragsTest, AfterTextWasRefusedTheOpenGridTakesAFileDrag)
{
    const qint64 clicks = storeFixtureTile(QStringLiteral("Click Marker.quorvane"), QStringLiteral("Click Marker"));
    const qint64 files = storeFixtureTile(QStringLiteral("Marker Files.quorvane"), QStringLiteral("Marker Files"));
    ASSERT_GT(clicks, 0);
    ASSERT_GT(files, 0);
    std::optional<TilePlace> filesTile = tilePlaceInGridWindow(files);
    const std::optional<TilePlace> clicksTile = tilePlaceInGridWindow(clicks);
    const std::optional<TilePlace> addTile = tilePlaceInGridWindow(GridLayout::AddToGridActionId);
    const std::optional<TilePlace> stashTile = tilePlaceInGridWindow(GridLayout::StashlineBaseActionId);
    ASSERT_TRUE(filesTile && clicksTile && addTile && stashTile)
        << bool(filesTile) << bool(clicksTile) << bool(addTile) << bool(stashTile);
    GridDatabase::resetSharedGridDatabase();
    const QString dropped = TestEnvironment::home() + QStringLiteral("/After The Text.txt");
    QFile file(dropped);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("dropped after text\n");
    file.close();

    startProgram();
    ASSERT_FALSE(HasFailure());
    m_sourceWindow = startSource(QStringLiteral("text-source"), {QStringLiteral("some words")}, QPoint(40, 640),
                                 QStringLiteral("^Quorvane end-to-end text source$"));
    const std::optional<QRect> fileSource = startSource(QStringLiteral("drag-source"), {dropped}, QPoint(40, 440),
                                                        QStringLiteral("^Quorvane end-to-end drag source$"));
    ASSERT_TRUE(m_sourceWindow && fileSource);

    // The tiles as a grid opened without a drag shows them.
    ASSERT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    std::optional<QRect> grid;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs));
    const QList<QPoint> tiles{
        grid->topLeft() + stashTile->centre.toPoint(), grid->topLeft() + addTile->centre.toPoint(),
        grid->topLeft() + filesTile->centre.toPoint(), grid->topLeft() + clicksTile->centre.toPoint()};
    const QImage plain = settledScreen(QStringLiteral("plain"), *grid);
    ASSERT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs));

    // Text through the strip opens the grid, which dims what can't take text.
    beginDrag();
    std::optional<QRect> shown;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (shown = strip()).has_value(); }, StepTimeoutMs))
        << "the strip did not show for the text";
    moveInSteps(m_pointer, shown->center());
    std::optional<QRect> opened;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (opened = gridWindow()).has_value(); }, StepTimeoutMs))
        << "the text did not open the grid";
    ASSERT_EQ(opened->topLeft(), grid->topLeft());
    const QPoint over = tiles[2];
    moveInSteps(shown->center() + QPoint(0, -30), over);
    hoverForTheDrop(over);
    const QImage dimmed = settledScreen(QStringLiteral("dimmed"), *grid);
    EXPECT_GT(tilesDifference(dimmed, plain, {tiles[0]}), 8.0) << "the text did not dim the Stash Line";
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    // Refused: the grid stays, and its tiles come back.
    double left = 0;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            // Away from the tiles, so that none is under the pointer.
            xdotool({QStringLiteral("mousemove"), number(grid->center().x()), number(grid->bottom() - 4)});
            left = tilesDifference(settledScreen(QStringLiteral("after-text"), *grid), plain, tiles);
            return left < 3.0;
        },
        StepTimeoutMs))
        << "tiles stay dimmed after the text drag ended: " << left;
    ASSERT_TRUE(gridWindow().has_value()) << "the refused text closed the grid";
    EXPECT_TRUE(readMarker().isEmpty()) << "the refused text ran the tile";

    // A file dragged in from another program runs the files tile.
    dragWithMouse(fileSource->center(), tiles[2]);
    const QString expected = QStringLiteral("dragged\n%1\n").arg(dropped);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readMarker() == expected; }, StepTimeoutMs))
        << "the file did not reach the files tile: " << readMarker().toStdString();
}

// A drag that offers only a colour shows the strip, whose drop area learns what the drag carries when
// the drag enters it: the strip goes at once and opens nothing. A file drag after it shows the strip
// and runs a tile through it.
TEST_F(StripDragsTest, AColourDragHidesTheStripAndAFileDragStillWorks)
{
    const qint64 files = storeFixtureTile(QStringLiteral("Marker Files.quorvane"), QStringLiteral("Marker Files"));
    ASSERT_GT(files, 0);
    const std::optional<TilePlace> filesTile = tilePlaceInGridWindow(files);
    ASSERT_TRUE(filesTile);
    GridDatabase::resetSharedGridDatabase();
    const QString dropped = TestEnvironment::home() + QStringLiteral("/After The Colour.txt");
    QFile file(dropped);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("dropped after a colour\n");
    file.close();

    startProgram();
    ASSERT_FALSE(HasFailure());
    const std::optional<QRect> colourSource = startSource(QStringLiteral("colour-source"), {}, QPoint(40, 640),
                                                          QStringLiteral("^Quorvane end-to-end colour source$"));
    const std::optional<QRect> fileSource = startSource(QStringLiteral("drag-source"), {dropped}, QPoint(40, 440),
                                                        QStringLiteral("^Quorvane end-to-end drag source$"));
    ASSERT_TRUE(colourSource && fileSource);

    m_sourceWindow = colourSource;
    beginDrag();
    std::optional<QRect> shown;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (shown = strip()).has_value(); }, StepTimeoutMs))
        << "the strip did not show while the colour's types were unknown";
    moveInSteps(m_pointer, shown->center());
    int step = 0;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            xdotool(
                {QStringLiteral("mousemove"), number(shown->center().x() + (++step % 2)), number(shown->center().y())});
            return !strip().has_value();
        },
        StepTimeoutMs))
        << "the strip stayed for a colour";
    screenshot(QStringLiteral("colour-in-strip"));
    EXPECT_FALSE(gridWindow().has_value()) << "the colour opened the grid";
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    // A file: the strip shows, opens the grid, and a drop on the tile runs it.
    m_sourceWindow = fileSource;
    beginDrag();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (shown = strip()).has_value(); }, StepTimeoutMs))
        << "the strip did not show for the file";
    moveInSteps(m_pointer, shown->center());
    std::optional<QRect> grid;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs))
        << "the file did not open the grid";
    const QPoint target = grid->topLeft() + filesTile->centre.toPoint();
    moveInSteps(shown->center() + QPoint(0, -30), target);
    hoverForTheDrop(target);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    const QString expected = QStringLiteral("dragged\n%1\n").arg(dropped);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readMarker() == expected; }, StepTimeoutMs))
        << "the file did not run the tile";
}

// The grid as a popup of the desktop: it goes away when another program's window is clicked, and a
// press held in another program decides nothing until it is released. There is no window manager on
// the test's X server, so the focus moves to the clicked window as a window manager would move it.
class DesktopPopupTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        startProgram();
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (m_icon = trayIcon()).has_value(); }, StepTimeoutMs))
            << "the status item is not in the tray";
        start(binPath(QStringLiteral("qv_end_to_end_helper")),
              {QStringLiteral("window"), QStringLiteral("60"), QStringLiteral("420")});
        const QString name = QStringLiteral("^Quorvane end-to-end other program$");
        ASSERT_TRUE(TestEnvironment::waitUntil(
            [&] {
                m_otherId = QString::fromUtf8(
                    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name})
                        .split('\n')
                        .value(0)
                        .trimmed());
                return !m_otherId.isEmpty() && (m_other = windowGeometryOf(m_otherId)).has_value();
            },
            StepTimeoutMs));
    }

    // A click on the icon in the tray opens the grid; answers its frame. A grid of hundreds of tiles
    // may still be in the making when the click comes: it opens once made.
    std::optional<QRect> openGridFromTray(int timeoutMs = StepTimeoutMs)
    {
        clickAt(m_icon->center());
        std::optional<QRect> grid;
        TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, timeoutMs);
        // Its opening animation ends before anything else happens.
        if (grid)
            waitUntilStill(*grid);
        return grid;
    }

    void focusOtherProgram() { xdotool({QStringLiteral("windowfocus"), m_otherId}); }

    std::optional<QRect> m_icon;
    std::optional<QRect> m_other;
    QString m_otherId;
};

TEST_F(DesktopPopupTest, ClickingAnotherProgramClosesTheGridButAHeldPressWaitsForTheRelease)
{
    ASSERT_TRUE(openGridFromTray()) << "the grid did not open";
    screenshot(QStringLiteral("grid-open"));
    clickAt(m_other->center());
    focusOtherProgram();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs))
        << "the grid stayed open over another program";
    screenshot(QStringLiteral("grid-closed"));

    ASSERT_TRUE(openGridFromTray()) << "the grid did not open again";
    // The pointer rests before the press, as a hand's does.
    xdotool({QStringLiteral("mousemove"), number(m_other->center().x()), number(m_other->center().y())});
    QThread::msleep(200);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    focusOtherProgram();
    // Held for a while, in which the grid must not close: it waits for the release.
    QThread::msleep(1500);
    EXPECT_TRUE(gridWindow().has_value()) << "the grid closed while the press was held";
    screenshot(QStringLiteral("press-held"));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs))
        << "the grid stayed open after the release";
}

// Run with the tray along the bottom edge (QV_TRAY_EDGE=bottom): the grid stands on the icon.
class BottomPanelTest : public DesktopPopupTest {};

TEST_F(BottomPanelTest, TheGridOpensAboveTheIconInABottomPanel)
{
    const QByteArray display = xdotool({QStringLiteral("getdisplaygeometry")});
    const int screenHeight = display.trimmed().split(' ').value(1).toInt();
    ASSERT_GT(m_icon->top(), screenHeight / 2) << "the tray is not along the bottom edge";
    const std::optional<QRect> grid = openGridFromTray();
    ASSERT_TRUE(grid) << "the grid did not open";
    screenshot(QStringLiteral("grid-above-icon"));
    // Its bottom edge reaches a little into the icon, its arrow over the icon's middle.
    EXPECT_NEAR(grid->bottom() + 1, m_icon->top() + 12, 2);
    EXPECT_LE(grid->left(), m_icon->center().x());
    EXPECT_GE(grid->right(), m_icon->center().x());
    EXPECT_GE(grid->top(), 0);

    // And it closes like any other popup.
    clickAt(m_other->center());
    focusOtherProgram();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs));
}

// The status item where the tray shows the program's icon, for a grid built here.
class IconInTray : public StatusItemFrameSource {
public:
    explicit IconInTray(const QRect& icon) : m_frame(ScreenCoordinates::fromQt(QRectF(icon))) {}
    std::optional<QRectF> frameOnScreen(QScreen*) const override { return m_frame; }

private:
    QRectF m_frame;
};

// Many tiles on a 1280 x 800 screen with a panel along the bottom (run with QV_TRAY_EDGE=bottom):
// folders and, last of all, a red tile that writes the marker when clicked. A hundred need scrolling at
// a readable size; five hundred are far more than the screen holds at any size.
struct ManyTilesCase {
    const char* name;
    int tiles;
    // The columns the grid shows its tiles in, where the case knows them.
    std::optional<int> columns;
    int wheelClicks;
};

class BottomPanelManyTilesTest : public DesktopPopupTest, public testing::WithParamInterface<ManyTilesCase> {
protected:
    void SetUp() override
    {
        const QString folder = TestEnvironment::home() + QStringLiteral("/Folder");
        ASSERT_TRUE(QDir().mkpath(folder));
        m_lastId = storeFixtureTile(QStringLiteral("Click Marker.quorvane"), QStringLiteral("Click Marker"));
        ASSERT_GT(m_lastId, 0);
        QImage red(128, 128, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        ASSERT_TRUE(Icons::sharedIcons().saveIcon(red, m_lastId));
        for (int i = 0; i < GetParam().tiles - 1; ++i) {
            ASSERT_GT(storeMoveFilesTile(QStringLiteral("Tile %1").arg(i + 1, 3, 10, QLatin1Char('0')),
                                         FolderOrAppCategoryId, i, folder, QColor(90, 160, 250)),
                      0);
        }
        // An ordinary later launch: this version's icons were made already.
        UserDefaults::standard().setObject(AppDelegate::versionNumber(QStringLiteral(QV_VERSION)),
                                           QStringLiteral("CurrentAppVersion"));
        UserDefaults::standard().synchronize();
        GridDatabase::resetSharedGridDatabase();
        DesktopPopupTest::SetUp();
    }

    // Where the last tile lies once the tiles are scrolled to the end, by an item where the tray
    // shows the icon: its room, from the icon up to the screen's top edge, is the program's.
    std::optional<TilePlace> lastTilePlaceScrolledToTheEnd()
    {
        GridDatabase::sharedGridDatabase().loadDatabase();
        IconInTray item(*m_icon);
        const std::optional<TilePlace> place = tilePlaceInGridWindow(m_lastId, &item, true);
        GridDatabase::resetSharedGridDatabase();
        return place;
    }

    qint64 m_lastId = 0;
};

TEST_P(BottomPanelManyTilesTest, TheyLieOnTheScreenAtAReadableSizeAndTheWheelReachesTheLastWhichRuns)
{
    const ManyTilesCase& c = GetParam();
    const QList<QByteArray> size = xdotool({QStringLiteral("getdisplaygeometry")}).trimmed().split(' ');
    const int screenWidth = size.value(0).toInt();
    const int screenHeight = size.value(1).toInt();
    ASSERT_EQ(screenWidth, 1280);
    ASSERT_EQ(screenHeight, 800);
    ASSERT_GT(m_icon->top(), screenHeight / 2) << "the tray is not along the bottom edge";
    const std::optional<TilePlace> last = lastTilePlaceScrolledToTheEnd();
    ASSERT_TRUE(last) << "the last tile is not in the grid";

    const std::optional<QRect> grid = openGridFromTray(TestEnvironment::IconsDecodedTimeoutMs);
    ASSERT_TRUE(grid) << "the grid did not open";
    screenshot(QStringLiteral("open"));
    // Wholly on the screen: from its top edge down to where the arrow reaches into the icon.
    EXPECT_GE(grid->top(), 0);
    EXPECT_GE(grid->left(), 0);
    EXPECT_LE(grid->right(), screenWidth - 1);
    EXPECT_LE(grid->bottom() + 1, m_icon->top() + 12);
    EXPECT_GT(grid->height(), screenHeight / 2) << "the grid does not use the room it has";
    EXPECT_EQ(grid->size(), last->gridWindowSize) << "the grid the program shows is not the one built here";
    if (c.columns) {
        // The columns, each an icon wide and a gap, within the panel's margins.
        const qint64 iconSize = (grid->width() - 55) / *c.columns - GridLayout::ColumnGap;
        EXPECT_GE(iconSize, GridController::SmallestIconSize) << "the tiles are smaller than the slider allows";
    }

    // The wheel over the tiles scrolls them to the end, where the red last tile shows and takes a click.
    const QPoint middle = grid->center();
    xdotool({QStringLiteral("mousemove"), number(middle.x()), number(middle.y())});
    // The tile under the pointer shows it first, so that only the scroll changes the picture below.
    EXPECT_TRUE(waitUntilStill(*grid)) << "the grid did not come to rest under the pointer";
    const QImage unscrolled = screenArea(*grid);
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(c.wheelClicks),
             QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("5")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return screenArea(*grid) != unscrolled; }, StepTimeoutMs))
        << "the tiles did not scroll";
    const QPoint onLast = grid->topLeft() + last->centre.toPoint();
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            screenshot(QStringLiteral("scrolled"));
            const QColor shown = QImage(shotPath(QStringLiteral("scrolled"))).pixelColor(onLast);
            return shown.red() > 200 && shown.green() < 60 && shown.blue() < 60;
        },
        StepTimeoutMs))
        << "the last tile did not scroll into its place";
    EXPECT_TRUE(waitUntilStill(*grid)) << "the tiles never came to rest";
    ASSERT_TRUE(gridWindow()) << "the grid closed while scrolling";
    clickAt(onLast);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return readMarker() == QStringLiteral("clicked\n"); }, StepTimeoutMs))
        << "the click did not reach the last tile";
}

// The prefix keeps the cases among those run with the tray along the bottom edge.
INSTANTIATE_TEST_SUITE_P(BottomPanel, BottomPanelManyTilesTest,
                         testing::Values(ManyTilesCase{"HundredTiles", 100, 10, 40},
                                         ManyTilesCase{"FiveHundredTiles", 500, std::nullopt, 80}),
                         [](const testing::TestParamInfo<ManyTilesCase>& info) {
                             return std::string(info.param.name);
                         });

// Stash Line shelves in the real program: one made by a file dropped from another program, shelves
// dragged out to another program, kept when locked or when dropped nowhere.
class StashlineEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        stashline().reset();
        stashline().fillHooks();
        registerDefaults();
        // The database exists before the program starts, so that it makes no first-launch tiles.
        GridDatabase::sharedGridDatabase().loadDatabase();
        m_shelved = TestEnvironment::home() + QStringLiteral("/Shelved File.txt");
        QFile file(m_shelved);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept on a shelf\n");
    }

    void TearDown() override
    {
        EndToEndTest::TearDown();
        stashline().clearHooks();
        stashline().reset();
    }

    static StashlineController& stashline() { return StashlineController::sharedStashlineController(); }
    static void registerDefaults()
    {
        ASSERT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
            BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
    }

    static QVariantMap shelf(const QString& path, bool locked)
    {
        const QVariantMap item{{QStringLiteral("type"), QStringLiteral("url")},
                               {QStringLiteral("data"), Bookmarks::getBookmarkData(QUrl::fromLocalFile(path))}};
        return {{QStringLiteral("title"), QFileInfo(path).fileName()},
                {QStringLiteral("items"), QVariantList{item}},
                {QStringLiteral("copy"), false},
                {QStringLiteral("locked"), locked}};
    }

    static void saveShelves(const QVariantList& shelves)
    {
        if (shelves.isEmpty())
            UserDefaults::standard().removeObjectForKey(StashlineController::DefaultsKey);
        else
            UserDefaults::standard().setObject(shelves, StashlineController::DefaultsKey);
        UserDefaults::standard().synchronize();
    }

    // What the program saved, read afresh from its settings file.
    static QVariantList savedShelves()
    {
        UserDefaults::resetStandard();
        return UserDefaults::standard().arrayForKey(StashlineController::DefaultsKey);
    }

    // The place of a Stash Line tile with these shelves saved, as the program will build its grid.
    std::optional<TilePlace> placeWithShelves(const QVariantList& shelves, qint64 id)
    {
        saveShelves(shelves);
        stashline().reset();
        return tilePlaceInGridWindow(id);
    }

    // Opens the grid unless it is open; answers its window.
    std::optional<QRect> openGrid()
    {
        std::optional<QRect> grid = gridWindow();
        if (grid)
            return grid;
        EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
        TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs);
        // The open animation ends.
        if (grid)
            waitUntilStill(*grid);
        return grid;
    }

    // Another program's window from which a file is dragged.
    QProcess& startDragSource(const QString& file)
    {
        QProcess& source = start(binPath(QStringLiteral("qv_end_to_end_helper")),
                                 {QStringLiteral("drag-source"), file, QStringLiteral("40"), QStringLiteral("640")});
        EXPECT_TRUE(TestEnvironment::waitUntil(
            [&] {
                return (m_sourceWindow = windowGeometry(QStringLiteral("^Quorvane end-to-end drag source$")))
                    .has_value();
            },
            StepTimeoutMs));
        return source;
    }

    // Another program's window that takes dropped files and reports them; or, `refusing`, one that
    // accepts them while the drag moves and refuses them at the release.
    QProcess& startDropTarget(QPoint at, bool refusing = false)
    {
        QStringList arguments{QStringLiteral("drop-target"), QString::number(at.x()), QString::number(at.y())};
        if (refusing)
            arguments << QStringLiteral("refuse");
        QProcess& target = start(binPath(QStringLiteral("qv_end_to_end_helper")), arguments);
        const QString title = refusing ? QStringLiteral("^Quorvane end-to-end refusing drop target$")
                                       : QStringLiteral("^Quorvane end-to-end drop target$");
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return (m_targetWindow = windowGeometry(title)).has_value(); },
                                               StepTimeoutMs));
        return target;
    }

    // Drags from `from` onto the drop target and lets go only once the target has taken two positions
    // of the drag. A drag ends with nothing dropped when the button goes up before the target has
    // answered (the drag protocol); the program sends a new position only after the answer to the last
    // one, so two positions there mean the program knows that the target takes it. A hand pauses long
    // enough; xdotool's fixed pauses are too short on a loaded machine.
    // With `via`, the drag goes by way of that point first, where `atVia` runs while it rests.
    void dragOntoTarget(QPoint from, QProcess& target, QByteArray& output, std::optional<QPoint> via = std::nullopt,
                        const std::function<void()>& atVia = {})
    {
        const QPoint to = m_targetWindow->center();
        // The hand's pace: a rest before the press and after it, and a rest at `via`.
        xdotool({QStringLiteral("mousemove"), number(from.x()), number(from.y())});
        QThread::msleep(200);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        QThread::msleep(200);
        if (via) {
            moveInSteps(from, *via, 8);
            QThread::msleep(600);
            if (atVia)
                atVia();
        }
        moveInSteps(via.value_or(from), to, 12);
        output += target.readAll();
        const qsizetype before = output.count("over\n");
        int step = 0;
        const bool answered = TestEnvironment::waitUntil(
            [&] {
                // Small moves a hand's pace apart, each a new position for the drag.
                xdotool({QStringLiteral("mousemove"), number(to.x() + (++step % 2)), number(to.y())});
                QThread::msleep(150);
                output += target.readAll();
                return output.count("over\n") >= before + 2;
            },
            StepTimeoutMs);
        EXPECT_TRUE(answered) << "the drop target did not take the drag";
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    static QByteArray waitForOutput(QProcess& process, const QByteArray& text, QByteArray& output, int timeoutMs)
    {
        TestEnvironment::waitUntil(
            [&] {
                output += process.readAll();
                return output.contains(text);
            },
            timeoutMs);
        return output;
    }

    QString m_shelved;
    std::optional<QRect> m_sourceWindow;
    std::optional<QRect> m_targetWindow;
};

TEST_F(StashlineEndToEndTest, AFileDroppedOnTheEmptyTileMakesAShelfThatDragsOutToAnotherProgram)
{
    const std::optional<TilePlace> empty = placeWithShelves({}, StashlineController::BaseActionId);
    const std::optional<TilePlace> first =
        placeWithShelves({shelf(m_shelved, false)}, StashlineController::BaseActionId + 1);
    ASSERT_TRUE(empty && first);
    saveShelves({});
    GridDatabase::resetSharedGridDatabase();

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    QProcess& source = startDragSource(m_shelved);
    ASSERT_TRUE(m_sourceWindow);

    QProcess& target = startDropTarget(QPoint(700, 500));
    ASSERT_TRUE(m_targetWindow);

    std::optional<QRect> grid = openGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), empty->gridWindowSize);
    dragWithMouse(m_sourceWindow->center(), grid->topLeft() + empty->centre.toPoint());
    QByteArray sourceOutput;
    EXPECT_TRUE(waitForOutput(source, "dropped ", sourceOutput, StepTimeoutMs).contains("dropped 1"));

    QVariantList shelves;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !(shelves = savedShelves()).isEmpty(); }, StepTimeoutMs))
        << "no shelf was saved";
    ASSERT_EQ(shelves.size(), 1);
    EXPECT_EQ(shelves.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Shelved File.txt"));

    // A drop from another program closes the grid. Until its windows are gone it can still be
    // found, even at the new size of the rebuild that follows the save: it must be closed before
    // it is opened again, or the drag below would start where no grid is.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs))
        << "the grid did not close after the drop";
    // Opened again, it shows the shelf (the rebuild may come while it is open).
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            grid = openGrid();
            return grid && grid->size() == first->gridWindowSize;
        },
        StepTimeoutMs));
    EXPECT_TRUE(waitUntilStill(*grid)) << "the grid did not come to rest";
    run(binPath(QStringLiteral("qv_end_to_end_helper")),
        {QStringLiteral("screenshot"), m_screenshots + QStringLiteral("/stashline.png")});
    ASSERT_TRUE(gridWindow().has_value()) << "the grid closed before the shelf was dragged";

    QByteArray received;
    dragOntoTarget(grid->topLeft() + first->centre.toPoint(), target, received);
    waitForOutput(target, "received file:", received, StepTimeoutMs);
    EXPECT_TRUE(received.contains("received " + QUrl::fromLocalFile(m_shelved).toString().toUtf8()))
        << received.toStdString();

    // The shelf is gone, and its file stays where it was.
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return savedShelves().isEmpty(); }, StepTimeoutMs));
    EXPECT_TRUE(QFileInfo::exists(m_shelved));
    screenshot(QStringLiteral("dragged-out"));
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(StashlineEndToEndTest, ALockedShelfAndOneDroppedNowhereStay)
{
    const QString other = TestEnvironment::home() + QStringLiteral("/Other File.txt");
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("another\n");
    }
    const QVariantList shelves = {shelf(m_shelved, true), shelf(other, false)};
    const std::optional<TilePlace> locked = placeWithShelves(shelves, StashlineController::BaseActionId + 1);
    const std::optional<TilePlace> unlocked = placeWithShelves(shelves, StashlineController::BaseActionId + 2);
    ASSERT_TRUE(locked && unlocked);
    GridDatabase::resetSharedGridDatabase();

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    QProcess& target = startDropTarget(QPoint(700, 500));
    ASSERT_TRUE(m_targetWindow);

    std::optional<QRect> grid = openGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), locked->gridWindowSize);
    QByteArray received;
    dragOntoTarget(grid->topLeft() + locked->centre.toPoint(), target, received);
    waitForOutput(target, "received file:", received, StepTimeoutMs);
    EXPECT_TRUE(received.contains("received " + QUrl::fromLocalFile(m_shelved).toString().toUtf8()))
        << received.toStdString();

    // Dropped on the bare screen, where no program takes it.
    grid = openGrid();
    ASSERT_TRUE(grid);
    // No program takes it there, so nothing answers the drag: it is let go where it ends.
    const QPoint shelfTile = grid->topLeft() + unlocked->centre.toPoint();
    xdotool({QStringLiteral("mousemove"), number(shelfTile.x()), number(shelfTile.y())});
    QThread::msleep(200);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QThread::msleep(200);
    moveInSteps(shelfTile, QPoint(1200, 760), 12);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    // Time in which the program would forget the shelf or hand it to another program: neither may happen.
    QThread::msleep(1500);
    received += target.readAll();
    const QVariantList after = savedShelves();
    ASSERT_EQ(after.size(), 2);
    EXPECT_TRUE(after[0].toMap().value(QStringLiteral("locked")).toBool());
    EXPECT_FALSE(received.contains("Other File")) << "nothing reached the other program";
    screenshot(QStringLiteral("kept"));
    EXPECT_EQ(program.state(), QProcess::Running);
}

// A program that accepts a shelf's items while the drag moves over it but refuses them at the release
// has not taken them: the shelf stays. A second shelf dropped on a program that takes its items goes;
// it is dragged after the refusal was answered, so the first shelf's fate is known by then.
TEST_F(StashlineEndToEndTest, AShelfRefusedAtTheReleaseStays)
{
    const QString other = TestEnvironment::home() + QStringLiteral("/Other File.txt");
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("another\n");
    }
    const QVariantList shelves = {shelf(m_shelved, false), shelf(other, false)};
    const std::optional<TilePlace> refused = placeWithShelves(shelves, StashlineController::BaseActionId + 1);
    const std::optional<TilePlace> taken = placeWithShelves(shelves, StashlineController::BaseActionId + 2);
    ASSERT_TRUE(refused && taken);
    GridDatabase::resetSharedGridDatabase();

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    QProcess& refusing = startDropTarget(QPoint(360, 500), true);
    const std::optional<QRect> refusingWindow = m_targetWindow;
    QProcess& target = startDropTarget(QPoint(700, 500));
    const std::optional<QRect> takingWindow = m_targetWindow;
    ASSERT_TRUE(refusingWindow && takingWindow);

    std::optional<QRect> grid = openGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), refused->gridWindowSize);
    QByteArray refusals;
    m_targetWindow = refusingWindow;
    dragOntoTarget(grid->topLeft() + refused->centre.toPoint(), refusing, refusals);
    waitForOutput(refusing, "refused file:", refusals, StepTimeoutMs);
    EXPECT_TRUE(refusals.contains("refused " + QUrl::fromLocalFile(m_shelved).toString().toUtf8()))
        << refusals.toStdString();

    grid = openGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), refused->gridWindowSize) << "the refused shelf went";
    QByteArray received;
    m_targetWindow = takingWindow;
    dragOntoTarget(grid->topLeft() + taken->centre.toPoint(), target, received);
    waitForOutput(target, "received file:", received, StepTimeoutMs);
    EXPECT_TRUE(received.contains("received " + QUrl::fromLocalFile(other).toString().toUtf8()))
        << received.toStdString();

    QVariantList after;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (after = savedShelves()).size() < 2; }, StepTimeoutMs))
        << "the shelf taken by the other program stayed";
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Shelved File.txt"));
    EXPECT_TRUE(QFileInfo::exists(m_shelved) && QFileInfo::exists(other));
    screenshot(QStringLiteral("refused-stays"));
    EXPECT_EQ(program.state(), QProcess::Running);
}

// A shelf dragged out of the grid shows its image under the pointer over the grid; afterwards, once
// a new shelf has made the grid wider, its right-hand part still takes clicks: a right click on the
// rightmost tile opens its menu and the gear button opens its menu.
TEST_F(StashlineEndToEndTest, AfterAShelfWasDraggedOutTheWholeWiderGridTakesClicks)
{
    const QString other = TestEnvironment::home() + QStringLiteral("/Other File.txt");
    const QString later = TestEnvironment::home() + QStringLiteral("/Later File.txt");
    for (const QString& path : {other, later}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("another\n");
    }
    const qint64 marker = storeFixtureTile(QStringLiteral("Click Marker.quorvane"), QStringLiteral("Click Marker"));
    ASSERT_GT(marker, 0);
    // With one shelf: three columns, whose width raises the icon size as the program's first build
    // does.
    const std::optional<TilePlace> empty =
        placeWithShelves({shelf(m_shelved, false)}, StashlineController::BaseActionId);
    // Four special tiles make four columns: the second shelf is the rightmost tile, and the row of
    // the single user tile has empty cells to its right.
    const QVariantList two = {shelf(m_shelved, false), shelf(other, false)};
    const std::optional<TilePlace> rightmost = placeWithShelves(two, StashlineController::BaseActionId + 2);
    const std::optional<TilePlace> user = placeWithShelves(two, marker);
    ASSERT_TRUE(rightmost && user && empty);
    ASSERT_GT(rightmost->gridWindowSize.width(), empty->gridWindowSize.width());
    saveShelves(two);
    stashline().reset();
    const std::optional<QPoint> gear = gearPlaceInGridWindow();
    ASSERT_TRUE(gear) << "the grid has no gear button";
    ASSERT_GT(gear->x(), empty->gridWindowSize.width()) << "the gear button must lie in the part the grid grows by";
    GridDatabase::resetSharedGridDatabase();

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    QProcess& source = startDragSource(later);
    ASSERT_TRUE(m_sourceWindow);
    QProcess& target = startDropTarget(QPoint(700, 500));
    ASSERT_TRUE(m_targetWindow);

    // The rightmost shelf dragged out to the other program, by way of an empty cell of the grid,
    // where its image shows under the pointer.
    std::optional<QRect> grid = openGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), rightmost->gridWindowSize);
    const QPoint cell = grid->topLeft() + QPoint(int(rightmost->centre.x()), int(user->centre.y()));
    xdotool({QStringLiteral("mousemove"), number(cell.x()), number(cell.y())});
    // The picture to compare with, once the grid has answered the pointer.
    EXPECT_TRUE(stillShot(QStringLiteral("before-drag"), grid, StepTimeoutMs)) << "the grid did not come to rest";
    QByteArray received;
    dragOntoTarget(grid->topLeft() + rightmost->centre.toPoint(), target, received, cell, [&] {
        screenshot(QStringLiteral("dragging-over-the-grid"));
        const QRect around(cell - QPoint(30, 30), QSize(60, 60));
        const QImage before = QImage(shotPath(QStringLiteral("before-drag"))).copy(around);
        const QImage during = QImage(shotPath(QStringLiteral("dragging-over-the-grid"))).copy(around);
        EXPECT_GT(difference(before, during), 8.0) << "the shelf's image is not seen under the pointer";
    });
    waitForOutput(target, "received file:", received, StepTimeoutMs);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return savedShelves().size() == 1; }, StepTimeoutMs))
        << "the shelf dragged out stayed";

    // Opened at three columns, it takes a file on the empty tile: a new shelf makes four again.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            grid = openGrid();
            return grid && grid->size() == empty->gridWindowSize;
        },
        StepTimeoutMs));
    dragWithMouse(m_sourceWindow->center(), grid->topLeft() + empty->centre.toPoint());
    QByteArray sourceOutput;
    EXPECT_TRUE(waitForOutput(source, "dropped ", sourceOutput, StepTimeoutMs).contains("dropped 1"));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return savedShelves().size() == 2; }, StepTimeoutMs))
        << "no shelf was added";
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs));

    // The wider grid: a right click on its rightmost tile opens the tile's menu.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            grid = openGrid();
            return grid && grid->size() == rightmost->gridWindowSize;
        },
        StepTimeoutMs));
    const QPoint right = grid->topLeft() + rightmost->centre.toPoint();
    // The pointer rests on the tile before the click, as a hand's does.
    xdotool({QStringLiteral("mousemove"), number(right.x()), number(right.y())});
    QThread::msleep(200);
    xdotool({QStringLiteral("click"), QStringLiteral("3")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return windowGeometry(QStringLiteral("^Tile Menu$")).has_value(); },
                                           StepTimeoutMs))
        << "the rightmost tile took no click";
    screenshot(QStringLiteral("tile-menu"));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !windowGeometry(QStringLiteral("^Tile Menu$")).has_value(); },
                                           StepTimeoutMs));

    // And the gear button opens its menu, whose first item opens the preferences.
    grid = openGrid();
    ASSERT_TRUE(grid);
    EXPECT_TRUE(clickForMenu(grid->topLeft() + *gear)) << "the gear menu did not open";
    xdotool({QStringLiteral("key"), QStringLiteral("Down")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return windowGeometry(QStringLiteral("^General - Quorvane$")).has_value(); }, StepTimeoutMs))
        << "the gear button took no click";
    screenshot(QStringLiteral("preferences"));
    EXPECT_EQ(program.state(), QProcess::Running);
}

// A click on the empty Stash Line tile closes the grid and opens the welcome tour at its Stash Line
// slide (the fifth): the slider's fifth dot is the active one.
TEST_F(StashlineEndToEndTest, AClickOnTheEmptyTileOpensTheTourAtTheStashLineSlide)
{
    const std::optional<TilePlace> empty = placeWithShelves({}, StashlineController::BaseActionId);
    ASSERT_TRUE(empty);
    GridDatabase::resetSharedGridDatabase();

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    std::optional<QRect> grid = openGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->size(), empty->gridWindowSize);
    clickAt(grid->topLeft() + empty->centre.toPoint());
    std::optional<QRect> window;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (window = welcomeWindow()).has_value(); }, StartTimeoutMs))
        << "the welcome tour did not open";
    EXPECT_EQ(window->height(), 628);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs));

    // The footer's dots (10 px wide, 18 px apart, from 24 px) are grey but for the active one: read once
    // the page shows one and the window has come to rest.
    QImage shot;
    const QColor active(0x4a, 0x90, 0xe2);
    const auto isActive = [&](QPoint p) {
        const QColor c = shot.pixelColor(p);
        return std::abs(c.red() - active.red()) + std::abs(c.green() - active.green()) +
                   std::abs(c.blue() - active.blue()) <
               24;
    };
    double sumX = 0;
    int count = 0;
    TestEnvironment::waitUntil(
        [&] {
            stillShot(QStringLiteral("slide"), window, StepTimeoutMs);
            shot = QImage(shotPath(QStringLiteral("slide")));
            sumX = 0;
            count = 0;
            for (int y = window->bottom() - 55; y <= window->bottom() && !shot.isNull(); ++y) {
                for (int x = window->left(); x < window->left() + 200; ++x) {
                    if (isActive(QPoint(x, y))) {
                        sumX += x - window->left();
                        ++count;
                    }
                }
            }
            return count > 20;
        },
        StepTimeoutMs);
    ASSERT_FALSE(shot.isNull());
    ASSERT_GT(count, 20) << "no active dot in the footer";
    EXPECT_NEAR(sumX / count, 24 + 4 * 18 + 5, 3) << "the active dot is not the fifth";
    EXPECT_EQ(program.state(), QProcess::Running);
}

// The "Add to Grid" tile pops up the add-action menu; choosing an action that needs no configuration
// adds its tile at once.
TEST_F(EndToEndTest, AClickOnAddToGridPopsTheMenuAndAnItemAddsATile)
{
    const QString folder = DirectoryLocations::userActionsDirectory();
    QDir().mkpath(folder);
    QFile action(folder + QStringLiteral("/Quick Add.quorvane"));
    ASSERT_TRUE(action.open(QIODevice::WriteOnly));
    action.write("# Quorvane Action Info\n# Name: Quick Add\n# Description: Added at once\n# Creator: Tester\n"
                 "# URL: https://example.org\n# Events: clicked\n# SkipConfig: Yes\n\ndef clicked\nend\n");
    action.close();

    startProgram();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    std::optional<QRect> grid;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs));

    // Where the tile and the menu's item lie, from the same database, actions and style.
    ASSERT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
        BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
    GridDatabase::sharedGridDatabase().loadDatabase();
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    const std::optional<TilePlace> tile = tilePlaceInGridWindow(AddToGridActionId);
    ASSERT_TRUE(tile.has_value());
    ASSERT_EQ(grid->size(), tile->gridWindowSize);
    QRect item;
    {
        QWidget view;
        auto menu = std::make_shared<AddActionMenuController>();
        menu->setContentView(&view);
        menu->addActionMenuButton(nullptr);
        for (QAction* entry : menu->actionMenu()->actions()) {
            if (entry->text() == QStringLiteral("Quick Add"))
                item = menu->actionMenu()->actionGeometry(entry);
        }
    }
    ASSERT_FALSE(item.isNull()) << "the action is not in the menu";

    clickAt(grid->topLeft() + tile->centre.toPoint());
    std::optional<QRect> shown;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return (shown = windowGeometry(QStringLiteral("^Add Action Menu$"))).has_value(); }, StepTimeoutMs))
        << "the menu did not open";
    // The menu at its place, at rest.
    EXPECT_TRUE(stillShot(QStringLiteral("menu"), shown, StepTimeoutMs)) << "the menu did not come to rest";
    shown = windowGeometry(QStringLiteral("^Add Action Menu$"));
    ASSERT_TRUE(shown) << "the menu closed";

    clickAt(shown->topLeft() + item.center());
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            return !GridDatabase::sharedGridDatabase()
                        .runQuery(QStringLiteral("SELECT id FROM actions WHERE type = 'Quick Add' AND category_id = 2"))
                        .isEmpty();
        },
        StepTimeoutMs))
        << "no tile was added";
    // For the picture only: the grid as it shows the new tile.
    stillShot(QStringLiteral("added"), gridWindow());
}

// The first start shows the welcome tour from the web module; a later start loads no web engine at all,
// nor an OpenGL driver or the sound system, which only the web pages and the sounds need, nor the
// image format plugins (QtSvg, libjpeg): its own images are PNG, decoded by Qt's built-in decoder. Nor
// the network library with its proxy and sign-in libraries: later launches reach the program over a
// plain local socket, and nothing at start uses the network.
TEST_F(EndToEndTest, TheFirstStartShowsTheTourAndALaterOneMapsNoWebEngine)
{
    QProcess& first = startProgram(false);
    ASSERT_FALSE(HasFailure());
    std::optional<QRect> window;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (window = welcomeWindow()).has_value(); }, StartTimeoutMs));
    EXPECT_EQ(window->height(), 628);
    EXPECT_TRUE(mapsWebEngine(first));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return welcomePageDrawn(*window); }, StepTimeoutMs))
        << "the welcome page stayed blank";
    closeWelcomeWindow();
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(ExitTimeoutMs));

    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().dictionaryForKey(QStringLiteral("SplashScreenShownUpdates")),
              (QVariantMap{{QStringLiteral("3.5.0"), true}}));
    QProcess& later = startProgram();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return gridWindow().has_value(); }, StepTimeoutMs));
    // A time in which no welcome page may show and nothing more may be loaded.
    QThread::msleep(2000);
    EXPECT_FALSE(welcomeWindow().has_value());
    EXPECT_FALSE(mapsWebEngine(later));
    EXPECT_FALSE(mapsLibrary(later, "_dri.so")) << "an OpenGL driver was loaded";
    EXPECT_FALSE(mapsLibrary(later, "libQt6Multimedia"));
    EXPECT_FALSE(mapsLibrary(later, "/imageformats/")) << "an image format plugin was loaded";
    EXPECT_FALSE(mapsLibrary(later, "libQt6Svg"));
    EXPECT_FALSE(mapsLibrary(later, "libQt6Network"));
    EXPECT_FALSE(mapsLibrary(later, "libgssapi_krb5"));
    EXPECT_FALSE(mapsLibrary(later, "libproxy"));
}

// A later start that waits in the tray with its grid closed loads no font, nor reads the font list (the
// font configuration's caches stay unmapped): its tiles' labels are laid out with the height measured at
// the first start, and no text is drawn before the grid opens. Opening the grid loads the font.
TEST_F(EndToEndTest, ALaterStartWithItsGridClosedLoadsNoFont)
{
    QProcess& first = startProgram();
    ASSERT_FALSE(HasFailure());
    const QString stored = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/Quorvane 3/Label Height");
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFileInfo::exists(stored); }, StartTimeoutMs))
        << "the first start kept no label height";
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(ExitTimeoutMs));

    const auto mapsFont = [](const QProcess& program) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        if (!maps.open(QIODevice::ReadOnly))
            return false;
        const QByteArray all = maps.readAll().toLower();
        for (const char* type : {".ttf\n", ".otf\n", ".ttc\n", ".pfb\n", ".pcf\n", ".pcf.gz\n"}) {
            if (all.contains(type))
                return true;
        }
        return false;
    };
    QProcess& later = startProgram();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return trayIcon().has_value(); }, StartTimeoutMs));
    // The start is over once the program uses no CPU time for a whole second: that second is an
    // absence window, in which nothing more is done.
    const auto cpuTicks = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(later.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return qint64(-1);
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime, the 14th and 15th fields, counted from the state, the 3rd.
        return fields.value(14 - 3).toLongLong() + fields.value(15 - 3).toLongLong();
    };
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            const qint64 before = cpuTicks();
            QThread::msleep(1000);
            return before >= 0 && cpuTicks() == before;
        },
        StartTimeoutMs))
        << "the program never came to rest";
    EXPECT_FALSE(mapsFont(later)) << "a font was loaded";
    EXPECT_FALSE(mapsLibrary(later, "fontconfig/")) << "the font list was read";

    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return gridWindow().has_value(); }, StepTimeoutMs));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return mapsFont(later); }, StepTimeoutMs))
        << "the opened grid's names were drawn without a font file";
    EXPECT_EQ(later.state(), QProcess::Running);
}

// Started as a user starts it, with none of the tests' stand-ins for the web engine: as root (this
// machine's tests run as root) the web engine runs without its sandbox, says so once in the log, and
// the welcome tour shows; the program goes on.
TEST_F(EndToEndTest, TheWelcomeTourShowsWithoutTheTestsWebEngineSettings)
{
    for (const char* name : {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS", "QT_QUICK_BACKEND"})
        m_environment.remove(QString::fromLatin1(name));
    QProcess& program = startProgram(false);
    ASSERT_FALSE(HasFailure());
    std::optional<QRect> window;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (window = welcomeWindow()).has_value(); }, StartTimeoutMs))
        << "the welcome tour did not show";
    EXPECT_TRUE(mapsWebEngine(program));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return welcomePageDrawn(*window); }, StepTimeoutMs))
        << "the welcome page stayed blank";
    EXPECT_EQ(program.state(), QProcess::Running);
    const QByteArray output = program.readAll();
    const bool root = geteuid() == 0;
    EXPECT_EQ(output.count("the web engine is started without its sandbox"), root ? 1 : 0) << output.constData();
    EXPECT_FALSE(output.contains("Running as root without --no-sandbox")) << output.constData();
    closeWelcomeWindow();
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return gridWindow().has_value(); }, StepTimeoutMs));
    EXPECT_EQ(program.state(), QProcess::Running);
}

// An install that lacks the web module: the first start can't make its welcome window, says so in
// an alert and goes on; once the alert is answered the grid opens as usual.
TEST_F(EndToEndTest, WithoutTheWebModuleTheWelcomeWindowSaysSoAndTheProgramGoesOn)
{
    const QString folder = TestEnvironment::home() + QStringLiteral("/install");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")));
    const QString program = folder + QStringLiteral("/bin/quorvane");
    // The same program file, found from a folder with no lib/ beside it.
    ASSERT_EQ(::link(QFile::encodeName(binPath(QStringLiteral("quorvane"))).constData(),
                     QFile::encodeName(program).constData()),
              0);
    ASSERT_TRUE(QFile::link(TestEnvironment::buildPath() + QStringLiteral("/resources"),
                            folder + QStringLiteral("/resources")));
    QProcess& started = start(program, {});
    const auto shownAlert = [&] {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Quorvane$")})
            .split('\n')
            .value(0)
            .trimmed();
    };
    QByteArray alert;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !(alert = shownAlert()).isEmpty(); }, StartTimeoutMs))
        << "no alert showed";
    screenshot(QStringLiteral("alert"));
    EXPECT_EQ(started.state(), QProcess::Running);
    EXPECT_FALSE(welcomeWindow().has_value());
    xdotool({QStringLiteral("windowfocus"), QString::fromUtf8(alert)});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return shownAlert().isEmpty(); }, StepTimeoutMs));
    const QString socket = m_runtime + QStringLiteral("/quorvane.socket");
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFileInfo::exists(socket); }, StartTimeoutMs));
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return gridWindow().has_value(); }, StepTimeoutMs));
    EXPECT_EQ(started.state(), QProcess::Running);
    const QByteArray output = started.readAll();
    EXPECT_TRUE(output.contains("The welcome window could not be shown")) << output.constData();
}

// Settings the program can't read are kept aside, the user is told, and what the program stores then is
// kept. The unreadable file is met as any user meets it: the program runs without root's power to read
// every file.
TEST_F(EndToEndTest, ASettingsFileThatCantBeReadIsMovedAsideToldAndTheNewSettingsAreKept)
{
    const QString folder = TestEnvironment::home() + QStringLiteral("/.config/Quorvane");
    const QString settings = folder + QStringLiteral("/Quorvane.conf");
    QByteArray garbage(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + (i >> 8)) & 0xff);
    const struct {
        const char* name;
        QByteArray contents;
        bool unreadable;
    } cases[] = {{"garbage", garbage, false}, {"unreadable", "[General]\nGridIconSize=80\n", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile file(settings);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.contents), c.contents.size());
        }
        if (c.unreadable) {
            ASSERT_TRUE(QFile::setPermissions(settings, QFileDevice::Permissions()));
        }
        // A runtime folder of its own, so that each start is the first instance there.
        const QString runtime = m_runtime + QLatin1Char('-') + QLatin1String(c.name);
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        QProcess& program = c.unreadable
                                ? start(QStringLiteral("setpriv"), {QStringLiteral("--bounding-set"),
                                                                    QStringLiteral("-dac_override,-dac_read_search"),
                                                                    binPath(QStringLiteral("quorvane"))})
                                : start(binPath(QStringLiteral("quorvane")), {});
        ASSERT_TRUE(TestEnvironment::waitUntil(
            [&] { return QFileInfo::exists(runtime + QStringLiteral("/quorvane.socket")); }, StartTimeoutMs))
            << "the program did not start";
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return windowGeometry(QStringLiteral("^Quorvane$")).has_value(); },
                                               StartTimeoutMs))
            << "no alert said that the settings could not be read";
        screenshot(QStringLiteral("settings-%1").arg(QLatin1String(c.name)));

        const QStringList aside =
            QDir(folder).entryList({QStringLiteral("Quorvane.conf.damaged-*")}, QDir::Files | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        if (!c.unreadable) {
            QFile kept(folder + QLatin1Char('/') + aside.first());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_TRUE(kept.readAll() == c.contents) << "the moved file was changed";
        }
        // What the program stores in this run is in the new file, and survives the quit.
        EXPECT_TRUE(TestEnvironment::waitUntil(
            [&] {
                QFile file(settings);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("CurrentAppVersion");
            },
            StepTimeoutMs))
            << "the program's settings were not written";
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(ExitTimeoutMs));
        QFile written(settings);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray contents = written.readAll();
        EXPECT_TRUE(contents.contains("CurrentAppVersion"));
        EXPECT_FALSE(contents.contains('\0'));
        EXPECT_LT(contents.size(), 64 * 1024);
    }
}

// The add-action menu's "Develop Action..." opens the Develop Action window of the running program.
TEST_F(EndToEndTest, DevelopActionFromTheAddActionMenuOpensItsWindow)
{
    startProgram();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    std::optional<QRect> grid;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs));

    ASSERT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
        BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
    GridDatabase::sharedGridDatabase().loadDatabase();
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    const std::optional<TilePlace> tile = tilePlaceInGridWindow(AddToGridActionId);
    ASSERT_TRUE(tile.has_value());
    QRect item;
    {
        QWidget view;
        auto menu = std::make_shared<AddActionMenuController>();
        menu->setContentView(&view);
        menu->addActionMenuButton(nullptr);
        for (QAction* entry : menu->actionMenu()->actions()) {
            if (entry->text() == QStringLiteral("Develop Action..."))
                item = menu->actionMenu()->actionGeometry(entry);
        }
    }
    ASSERT_FALSE(item.isNull());

    clickAt(grid->topLeft() + tile->centre.toPoint());
    std::optional<QRect> shown;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return (shown = windowGeometry(QStringLiteral("^Add Action Menu$"))).has_value(); }, StepTimeoutMs));
    // Clicked where the item lies once the menu is at its place.
    EXPECT_TRUE(waitUntilStill(*shown)) << "the menu did not come to rest";
    shown = windowGeometry(QStringLiteral("^Add Action Menu$"));
    ASSERT_TRUE(shown) << "the menu closed";
    clickAt(shown->topLeft() + item.center());
    std::optional<QRect> develop;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return (develop = windowGeometry(QStringLiteral("^Develop Action$"))).has_value(); }, StepTimeoutMs))
        << "the Develop Action window did not open";
    // For the picture only.
    stillShot(QStringLiteral("develop"), develop);
    EXPECT_GT(develop->width(), 200);
}

// The alert that an action was installed, closed through its window's close button, adds nothing: its
// "Add to Grid" button is the one that acts, not the answer of a window closed.
TEST_F(EndToEndTest, ClosingTheInstalledAlertsWindowOpensNoAddWindow)
{
    const QString file = TestEnvironment::home() + QStringLiteral("/Click Marker.quorvane");
    ASSERT_TRUE(
        QFile::copy(TestEnvironment::fixturesPath() + QStringLiteral("/actions/runnable/Click Marker.quorvane"), file));
    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(startAgain({file}), 0);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return programDialog().has_value(); }, StepTimeoutMs))
        << "no alert said that it was installed";
    const QByteArray ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^Quorvane$")});
    const xcb_window_t alert = xcb_window_t(ids.split('\n').value(0).trimmed().toULong());
    ASSERT_NE(alert, 0u);
    X11Observer x;
    x.askToClose(alert);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !programDialog().has_value(); }, StepTimeoutMs))
        << "the alert did not close";
    // The program takes the next request only after it answered the alert's.
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return gridWindow().has_value(); }, StepTimeoutMs));
    EXPECT_FALSE(windowGeometry(QStringLiteral("^Add Click Marker Action$")).has_value())
        << "closing the alert added the action";
    EXPECT_EQ(program.state(), QProcess::Running);
}

// A script that ignores the termination signal and its child, while the program is ended from outside:
// asked to end (TERM takes its normal quit, as INT and HUP do) or killed (the runner sees its channel close).
class EndingTheProgramTest : public DropOnTileTest, public testing::WithParamInterface<int> {};

TEST_P(EndingTheProgramTest, LeavesNoProcessOfARunningTaskBehind)
{
    setUpScene(QStringLiteral("Lingering Script.quorvane"), QStringLiteral("Lingering Script"));
    ASSERT_FALSE(HasFailure());
    dropOnTile();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !readMarker().isEmpty(); }, StepTimeoutMs))
        << "the action's script did not start";
    QFile grandchildFile(m_marker + QStringLiteral(".grandchild"));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return grandchildFile.size() > 0; }, StepTimeoutMs));
    ASSERT_TRUE(grandchildFile.open(QIODevice::ReadOnly));
    const QStringList pids = readMarker().split(QLatin1Char(' '));
    ASSERT_EQ(pids.size(), 2);
    const QList<qint64> processes = {pids[0].toLongLong(), pids[1].toLongLong(),
                                     grandchildFile.readAll().trimmed().toLongLong()};
    const auto gone = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close > 0 && text.mid(close + 2, 1) == "Z";
    };
    for (qint64 pid : processes)
        ASSERT_FALSE(gone(pid)) << pid;
    const QString tasks = TestEnvironment::home() + QStringLiteral("/.local/share/Quorvane 3/Tasks");
    EXPECT_EQ(QDir(tasks).entryList({QStringLiteral("task-*")}, QDir::Files).size(), 1);

    const int signal = GetParam();
    ASSERT_EQ(::kill(pid_t(m_program->processId()), signal), 0);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return std::all_of(processes.begin(), processes.end(), gone); }, 3000))
        << "a process of the task lives on";
    if (signal != SIGKILL) {
        // The normal quit: the program ends by itself and removes the task's file.
        EXPECT_TRUE(m_program->waitForFinished(ExitTimeoutMs));
        EXPECT_EQ(m_program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_program->exitCode(), 0);
        EXPECT_TRUE(QDir(tasks).entryList({QStringLiteral("task-*")}, QDir::Files).isEmpty());
    }
    // Only what the task started, each by its own id, should anything be left.
    for (qint64 pid : processes) {
        if (!gone(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingTheProgramTest, testing::Values(SIGTERM, SIGKILL),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// A user ends the program from outside while it is still reading and shrinking the icons of a big grid
// on its worker threads, as at the first start after the drawn-size copies were cleared.
TEST_F(EndToEndTest, EndingTheProgramWhileItReadsItsIconsEndsItNormally)
{
    constexpr int Tiles = 400;
    const QString folder = TestEnvironment::home() + QStringLiteral("/Folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Noise, so that each icon takes a while to read; every tile has its own file.
    QImage noise(Icons::IconSide, Icons::IconSide, QImage::Format_ARGB32);
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random() | 0xff000000u;
    }
    GridDatabase::sharedGridDatabase().loadDatabase();
    QString firstIcon;
    for (int i = 0; i < Tiles; ++i) {
        const qint64 id =
            storeMoveFilesTile(QStringLiteral("Folder %1").arg(i + 1), FolderOrAppCategoryId, i, folder, Qt::gray);
        ASSERT_GT(id, 0);
        const QString icon = Icons::sharedIcons().fullPath(id);
        if (firstIcon.isEmpty()) {
            ASSERT_TRUE(Icons::sharedIcons().saveIcon(noise, id));
            firstIcon = icon;
        } else {
            ASSERT_TRUE(QFile::remove(icon) && QFile::copy(firstIcon, icon));
        }
    }
    UserDefaults::standard().setObject(AppDelegate::versionNumber(QStringLiteral(QV_VERSION)),
                                       QStringLiteral("CurrentAppVersion"));
    UserDefaults::standard().setBool(true, QStringLiteral("AssignedServiceKeys"));
    UserDefaults::standard().synchronize();
    const QString copies =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Quorvane 3/Icons");
    QDir(copies).removeRecursively();
    GridDatabase::resetSharedGridDatabase();

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    const auto written = [&] { return QDir(copies).entryList(QDir::Files).size(); };
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return written() > 0; }, StartTimeoutMs))
        << "the program wrote no drawn-size copy";
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(ExitTimeoutMs)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // However far the reads had got, each copy left is whole: none was cut off by the end.
    for (const QString& copy : QDir(copies).entryList(QDir::Files))
        EXPECT_FALSE(QImage(copies + u'/' + copy).isNull()) << copy.toStdString();
}

// A script that reports a result of 10 MB on one line and then prints 200 MB of output, while
// "--toggle-grid" is handed to the program again and again.
class OutputFloodTest : public DropOnTileTest {
protected:
    // How long the running program took to take "--toggle-grid" from a later start, in ms: the
    // hand-over itself, through the same single-instance channel (a whole later start of this build
    // under its sanitizer takes seconds of its own); -1 when it did not take it.
    qint64 timedHandOver()
    {
        QElapsedTimer timer;
        timer.start();
        SingleInstance later(QStringLiteral("quorvane"), m_runtime);
        return later.start({QStringLiteral("--toggle-grid")}, 5000) == SingleInstance::Role::Forwarded ? timer.elapsed()
                                                                                                       : -1;
    }
};

TEST_F(OutputFloodTest, TheProgramTakesLaterStartsWithinASecondWhileAScriptFloodsItsOutput)
{
    setUpScene(QStringLiteral("Output Flood.quorvane"), QStringLiteral("Output Flood"));
    ASSERT_FALSE(HasFailure());
    dropOnTile();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !readMarker().isEmpty(); }, StepTimeoutMs))
        << "the script did not start";

    // Through the long line and at most 90 s of the flood (a loaded machine may take longer for all of it).
    QMap<QString, QList<qint64>> tookIn;
    QElapsedTimer flooding;
    int round = 0;
    for (QString phase = readMarker(); phase != QLatin1String("done"); phase = readMarker(), ++round) {
        ASSERT_EQ(m_program->state(), QProcess::Running) << "the program ended during the " << phase.toStdString();
        if (phase == QLatin1String("flood") && !flooding.isValid())
            flooding.start();
        if (flooding.isValid() && flooding.elapsed() > 90000)
            break;
        const qint64 took = timedHandOver();
        EXPECT_GE(took, 0) << "the program did not take a later start during the " << phase.toStdString();
        tookIn[phase] << took;
        // Now and then a whole later start, as a desktop's key binding runs it.
        if (round % 4 == 3) {
            QByteArray said;
            EXPECT_EQ(
                run(binPath(QStringLiteral("quorvane")), {QStringLiteral("--toggle-grid")}, &said, StartTimeoutMs), 0)
                << "during the " << phase.toStdString() << ": " << said.toStdString();
        }
        // The pace of a person's later starts; the loop ends on the script's marker.
        QThread::msleep(100);
    }
    // A program whose event loop the output holds up takes every later start late; a loaded machine
    // delays a single one now and then: the middle one of each phase is judged.
    for (auto it = tookIn.cbegin(); it != tookIn.cend(); ++it) {
        std::cout << "hand-overs during the " << it.key().toStdString() << " (ms):";
        for (const qint64 took : it.value())
            std::cout << ' ' << took;
        std::cout << "\n";
        QList<qint64> sorted = it.value();
        std::sort(sorted.begin(), sorted.end());
        EXPECT_LE(sorted.value(sorted.size() / 2), 1000) << "during the " << it.key().toStdString();
    }
    EXPECT_FALSE(tookIn.value(QStringLiteral("flood")).isEmpty());

    // The program lives on and still answers; the result reached the clipboard whole.
    EXPECT_EQ(m_program->state(), QProcess::Running);
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    QByteArray pasted;
    EXPECT_EQ(run(binPath(QStringLiteral("qv_end_to_end_helper")), {QStringLiteral("clipboard")}, &pasted), 0);
    EXPECT_EQ(pasted.size(), 10'000'000);
    EXPECT_EQ(pasted.count('a'), 10'000'000);
    EXPECT_EQ(m_program->state(), QProcess::Running);
}

} // namespace

namespace {
// The program with a grid shortcut stored before it starts.
class ShellEndToEndTest : public EndToEndTest {
protected:
    void storeShortcut(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        const RecordedShortcut shortcut{int(key), RecordedShortcut::flagsFromQt(modifiers)};
        UserDefaults::standard().setObject(shortcut.toValue(), RecordedShortcut::ToggleGridKey);
        UserDefaults::standard().synchronize();
    }

    void key(const QString& combination) { xdotool({QStringLiteral("key"), combination}); }

    bool gridOpens()
    {
        return TestEnvironment::waitUntil([&] { return gridWindow().has_value(); }, StepTimeoutMs);
    }
    bool gridCloses()
    {
        return TestEnvironment::waitUntil([&] { return !gridWindow().has_value(); }, StepTimeoutMs);
    }
    // Nothing changes for a while: the grid stays as it is.
    bool gridStays(bool open)
    {
        return !TestEnvironment::waitUntil([&] { return gridWindow().has_value() != open; }, 1500);
    }

    std::optional<QRect> preferencesWindow() { return windowGeometry(QStringLiteral("^General - Quorvane$")); }

    // The launch has run to its end, the stored shortcut registered: the version it stores after that is
    // in the settings file.
    bool launched()
    {
        return TestEnvironment::waitUntil(
            [] {
                UserDefaults::resetStandard();
                return UserDefaults::standard().hasStoredValue(QStringLiteral("CurrentAppVersion"));
            },
            StartTimeoutMs);
    }

    // Waits until the program has stored `key` as the grid's combination, and so registered it.
    bool shortcutStored(Qt::Key key)
    {
        return TestEnvironment::waitUntil(
            [&] {
                const std::optional<RecordedShortcut> stored = storedGridShortcut();
                return stored && stored->keyCode == int(key);
            },
            StepTimeoutMs);
    }

    QString output()
    {
        QString all;
        for (const auto& process : m_processes)
            all += QString::fromUtf8(process->readAll());
        return all;
    }
};

} // namespace

TEST_F(ShellEndToEndTest, TheStoredShortcutTogglesTheGridFromAnyApplicationAlsoWithNumLockAndCapsLock)
{
    storeShortcut(Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    startProgram();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(launched()) << "the launch did not end";

    key(QStringLiteral("ctrl+alt+g"));
    ASSERT_TRUE(gridOpens());
    screenshot(QStringLiteral("hot-key-grid"));
    // The grid has the focus now; the same keys close it.
    key(QStringLiteral("ctrl+alt+g"));
    ASSERT_TRUE(gridCloses());

    for (const QString& lock : {QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}) {
        SCOPED_TRACE(lock.toStdString());
        key(lock);
        key(QStringLiteral("ctrl+alt+g"));
        EXPECT_TRUE(gridOpens());
        key(QStringLiteral("ctrl+alt+g"));
        EXPECT_TRUE(gridCloses());
        key(lock);
    }

    // A held key opens the grid once, however long it repeats.
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+g")});
    // The hand holds the keys while they repeat.
    QThread::msleep(1200);
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+g")});
    EXPECT_TRUE(gridOpens());
    EXPECT_TRUE(gridStays(true));
    key(QStringLiteral("ctrl+alt+g"));
    EXPECT_TRUE(gridCloses());

    // --toggle-grid does the same for desktops that bind keys themselves.
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    EXPECT_TRUE(gridOpens());
    EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
    EXPECT_TRUE(gridCloses());
}

TEST_F(ShellEndToEndTest, AShortcutRecordedInThePreferencesWorksAtOnceAndTheOldOneNoLonger)
{
    const int tabs = tabsToShortcutRecorder();
    storeShortcut(Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    startProgram();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(launched()) << "the launch did not end";

    // The grid takes the keyboard when it opens; Ctrl+Comma there opens the preferences and closes it.
    key(QStringLiteral("ctrl+alt+g"));
    ASSERT_TRUE(gridOpens());
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return programHasKeyboardFocus(); }, StepTimeoutMs))
        << "the grid did not take the keyboard";
    key(QStringLiteral("ctrl+comma"));
    std::optional<QRect> preferences;
    ASSERT_TRUE(
        TestEnvironment::waitUntil([&] { return (preferences = preferencesWindow()).has_value(); }, StepTimeoutMs));
    EXPECT_TRUE(gridCloses());
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return hasKeyboardFocus(QStringLiteral("^General - Quorvane$")); },
                                           StepTimeoutMs))
        << "the preferences did not take the keyboard";
    stillShot(QStringLiteral("preferences"), preferences);

    // To the recorder with the keyboard, start recording and press the new combination: the keys reach
    // the window in their order.
    for (int i = 0; i < tabs; ++i)
        key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    key(QStringLiteral("ctrl+alt+j"));
    EXPECT_TRUE(shortcutStored(Qt::Key_J)) << "the new combination was not recorded";
    stillShot(QStringLiteral("recorded"), preferences);

    key(QStringLiteral("ctrl+alt+j"));
    EXPECT_TRUE(gridOpens());
    key(QStringLiteral("ctrl+alt+j"));
    EXPECT_TRUE(gridCloses());
    key(QStringLiteral("ctrl+alt+g"));
    EXPECT_TRUE(gridStays(false));
}

TEST_F(ShellEndToEndTest, TheGearMenuOpensThePreferencesAndTheAboutWindow)
{
    EXPECT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
        BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
    GridDatabase::sharedGridDatabase().loadDatabase();
    const std::optional<QPoint> gear = gearPlaceInGridWindow();
    ASSERT_TRUE(gear) << "the grid has no gear button";
    GridDatabase::resetSharedGridDatabase();
    startProgram();
    ASSERT_FALSE(HasFailure());

    std::optional<QRect> menu;
    auto openGearMenu = [&] {
        menu.reset();
        EXPECT_EQ(startAgain({QStringLiteral("--toggle-grid")}), 0);
        std::optional<QRect> grid;
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return (grid = gridWindow()).has_value(); }, StepTimeoutMs));
        if (!grid)
            return;
        // Once the grid has grown to its place.
        EXPECT_TRUE(waitUntilStill(*grid)) << "the grid did not come to rest";
        grid = gridWindow();
        EXPECT_TRUE(grid) << "the grid closed";
        if (!grid)
            return;
        menu = clickForMenu(grid->topLeft() + *gear);
        EXPECT_TRUE(menu) << "the gear menu did not open";
    };

    openGearMenu();
    stillShot(QStringLiteral("gear-menu"), menu);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return preferencesWindow().has_value(); }, StepTimeoutMs))
        << "the preferences did not open";
    EXPECT_TRUE(gridCloses());
    // For the picture only.
    stillShot(QStringLiteral("preferences"), preferencesWindow());

    // The fifth item is "About Quorvane".
    openGearMenu();
    for (int i = 0; i < 5; ++i)
        key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return windowGeometry(QStringLiteral("^About Quorvane$")).has_value(); }, StepTimeoutMs))
        << "the About window did not open";
    EXPECT_TRUE(gridCloses());
    // For the picture only.
    stillShot(QStringLiteral("about"), windowGeometry(QStringLiteral("^About Quorvane$")));
}

// The catalogue served by a local HTTP server in this process; the program reaches it through its
// address setting.
class CatalogueEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        ASSERT_TRUE(m_server.start());
        EXPECT_TRUE(UserDefaults::standard().registerDefaultsFromFile(
            BundleLocator::pathForResource(QStringLiteral("Defaults.json"))));
        UserDefaults::standard().setObject(m_server.baseUrl() + QStringLiteral("/catalogue/"),
                                           QStringLiteral("ActionCatalogueURL"));
        UserDefaults::standard().synchronize();
    }

    void serveAction(const QString& name) { serveCatalogueAction(m_server, name); }

    HttpServer m_server;
};

TEST_F(CatalogueEndToEndTest, ALinkOfTheSchemeInstallsTheCatalogueActionAndSaysSo)
{
    serveAction(QStringLiteral("Resize Images"));
    // A download that never ends, so that its window can be seen.
    m_server.route("/catalogue/Slow%20Action.qvbundle",
                   HttpServer::Response{200, "application/zip", QByteArray(100000, 'x'), {}, 1000});
    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());

    startAgainServing({QStringLiteral("quorvane://Slow%20Action")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return programDialog().has_value(); }, StepTimeoutMs))
        << "the download window did not show";
    // For the picture only.
    stillShot(QStringLiteral("download-window"), programDialog());

    // The second link ends the first download and installs its action.
    startAgainServing({QStringLiteral("quorvane://Resize%20Images")});
    const QString installed =
        DirectoryLocations::userActionsDirectory() + QStringLiteral("/Resize Images.qvbundle/action.rb");
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return QFileInfo::exists(installed); }, StepTimeoutMs))
        << "the action was not installed";
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return programDialog().has_value(); }, StepTimeoutMs))
        << "no alert said that it was installed";
    // For the picture only.
    stillShot(QStringLiteral("installed-alert"), programDialog());
    EXPECT_TRUE(std::any_of(m_server.requests().begin(), m_server.requests().end(), [](const auto& request) {
        return request.path.startsWith("/catalogue/Resize%20Images.qvbundle?");
    }));
    // Neither the ended download nor the installed one left its archive in the temporary folder.
    const QString temporary = QDir::tempPath();
    for (const QString& folder : QDir(temporary).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_TRUE(QDir(temporary + QLatin1Char('/') + folder).entryList({QStringLiteral("*.qvbundle")}).isEmpty())
            << folder.toStdString();
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !programDialog().has_value(); }, StepTimeoutMs))
        << "the alert did not close";
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(CatalogueEndToEndTest, AnActionFileWhoseNameIsNotValidTextIsInstalled)
{
    // "Café" as an old archive would name it: one byte that is not valid UTF-8.
    const QByteArray name = QFile::encodeName(TestEnvironment::home()) + "/Caf\xe9.quorvane";
    const QByteArray script = "#!/usr/bin/env ruby\n# Quorvane Action Info\n# Name: Cafe Action\n"
                              "# Description: Says hello\n# Handles: Files\n# Creator: Tester\n"
                              "# URL: https://example.invalid\n# Version: 1.0\n\nputs 'hello'\n";
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, script.constData(), size_t(script.size())), script.size());
    ::close(fd);
    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());

    // The shell hands the name over as its bytes, as a file manager or a terminal would.
    EXPECT_EQ(run(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf 'Caf\\351.quorvane')\""),
                   binPath(QStringLiteral("quorvane"))}),
              0);
    const QString installed = DirectoryLocations::userActionsDirectory() + QStringLiteral("/Caf\uFFFD.quorvane");
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return QFileInfo::exists(installed); }, StepTimeoutMs))
        << "the action was not installed";
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return programDialog().has_value(); }, StepTimeoutMs))
        << "no alert said that it was installed";
    screenshot(QStringLiteral("installed-undecodable-name"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !programDialog().has_value(); }, StepTimeoutMs));
    EXPECT_EQ(program.state(), QProcess::Running);
    ::unlink(name.constData());
}

// The program killed in the middle of installs, then started again: the next start removes what the
// killed one left in the temporary folder and in the actions folder.
class LeftoversEndToEndTest : public EndToEndTest {
protected:
    // The entries of `folder` whose names begin with `prefix`.
    static QStringList entriesStartingWith(const QString& folder, const QString& prefix)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeIf([&](const QString& name) { return !name.startsWith(prefix); });
        return names;
    }

    // Whether a program takes connections on the socket: the file a killed one left takes none.
    bool listening() const
    {
        QLocalSocket socket;
        socket.connectToServer(m_runtime + QStringLiteral("/quorvane.socket"));
        return socket.waitForConnected(500);
    }

    // Starts the program after a killed one, whose socket file is still there.
    QProcess& startAfterKill()
    {
        QProcess& program = startProgram();
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return listening(); }, StartTimeoutMs))
            << "the program did not start listening again";
        return program;
    }

    static void killProgram(QProcess& program)
    {
        program.kill();
        EXPECT_TRUE(program.waitForFinished(ExitTimeoutMs));
    }

    static QByteArray script(const QByteArray& name, const QByteArray& extraField = QByteArray())
    {
        return "#!/usr/bin/env ruby\n# Quorvane Action Info\n# Name: " + name +
               "\n# Description: Test\n# Handles: Files\n# Creator: Tester\n# URL: https://example.invalid\n" +
               extraField + "\nputs 'run'\n";
    }
};

TEST_F(LeftoversEndToEndTest, AStartRemovesWhatAProgramKilledDuringAnInstallLeft)
{
    const QString home = TestEnvironment::home();
    // The program's temporary folder: the one this test gives it, as a login gives one.
    const QString temporary = QDir::tempPath();
    const QString actions = DirectoryLocations::userActionsDirectory();
    // An archive whose action needs a newer program: once unpacked, the install waits on the question
    // that says so.
    const QString archive = home + QStringLiteral("/Newer.qvbundle");
    ASSERT_TRUE(TestArchive::write(
        archive, {TestArchive::folder("Newer.qvbundle"),
                  TestArchive::file("Newer.qvbundle/action.rb", script("Newer", "# MinQuorvaneVersion: 99\n"), 0755)}));
    // A bundle folder with 4 GB that take no room where they are: its copy takes a while.
    const QString bundle = home + QStringLiteral("/Big.qvbundle");
    ASSERT_TRUE(QDir().mkpath(bundle));
    QFile rb(bundle + QStringLiteral("/action.rb"));
    ASSERT_TRUE(rb.open(QIODevice::WriteOnly));
    rb.write(script("Big"));
    rb.close();
    QFile data(bundle + QStringLiteral("/data.bin"));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    ASSERT_TRUE(data.resize(qint64(4) * 1024 * 1024 * 1024));
    data.close();
    // Folders that only look like the program's: a user's, another tool's, a link, another user's.
    const QString linked = home + QStringLiteral("/Linked");
    ASSERT_TRUE(QDir().mkpath(linked + QStringLiteral("/inside")));
    const QStringList lookAlikes = {
        temporary + QStringLiteral("/Quorvane-2024-05-backup"),
        temporary + QStringLiteral("/0A1B2C3D-0000-4000-8000-00000000000F-999999-1f"),
        temporary + QStringLiteral("/Quorvane-999999-1-link"),
        temporary + QStringLiteral("/Quorvane-999999-1-other-user"),
        actions + QStringLiteral("/.installing-Ab12Cd"),
    };
    for (const QString& folder : {lookAlikes[0], lookAlikes[1], lookAlikes[3], lookAlikes[4]}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile notes(folder + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(linked, lookAlikes[2]));
    ASSERT_EQ(::chown(QFile::encodeName(lookAlikes[3]).constData(), 65534, 65534), 0);
    // The program's own copies into the actions folder, not the one alike.
    const auto halfCopies = [&] {
        QStringList names = entriesStartingWith(actions, QStringLiteral(".installing-"));
        names.removeAll(QFileInfo(lookAlikes[4]).fileName());
        return names;
    };
    const QStringList before = QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // Killed with the archive unpacked in the temporary folder.
    QProcess& first = startProgram();
    ASSERT_FALSE(HasFailure());
    start(binPath(QStringLiteral("quorvane")), {archive});
    QString unpacked;
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] {
            for (const QString& name : QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (!before.contains(name) && QFileInfo::exists(temporary + QLatin1Char('/') + name +
                                                                QStringLiteral("/Newer.qvbundle/action.rb")))
                    unpacked = temporary + QLatin1Char('/') + name;
            }
            return !unpacked.isEmpty();
        },
        StepTimeoutMs))
        << "the archive was not unpacked";
    killProgram(first);
    ASSERT_TRUE(QFileInfo(unpacked).isDir());

    // The next start removes it; killed again while the bundle is copied into the actions folder.
    QProcess& second = startAfterKill();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !QFileInfo::exists(unpacked); }, StepTimeoutMs))
        << "the unpacked archive of the killed program stayed";
    start(binPath(QStringLiteral("quorvane")), {bundle});
    QStringList staging;
    QDeadlineTimer deadline(StepTimeoutMs);
    // Looked for often: the half copy lasts only while the bundle is copied.
    while (staging.isEmpty() && !deadline.hasExpired()) {
        staging = halfCopies();
        QThread::usleep(2000);
    }
    killProgram(second);
    ASSERT_EQ(staging.size(), 1) << "the copy into the actions folder was not seen";
    ASSERT_TRUE(QFileInfo(actions + QLatin1Char('/') + staging.first()).isDir());

    startAfterKill();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return halfCopies().isEmpty(); }, StepTimeoutMs))
        << "the half copy of the killed program stayed";
    EXPECT_FALSE(QFileInfo::exists(actions + QStringLiteral("/Big.qvbundle")));
    EXPECT_FALSE(QFileInfo::exists(actions + QStringLiteral("/Newer.qvbundle")));
    for (const QString& folder : {lookAlikes[0], lookAlikes[1], lookAlikes[3], lookAlikes[4]})
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/notes.txt"))) << folder.toStdString();
    EXPECT_TRUE(QFileInfo(lookAlikes[2]).isSymLink());
    EXPECT_TRUE(QFileInfo(linked + QStringLiteral("/inside")).isDir());
}

TEST_F(LeftoversEndToEndTest, LockFilesThatNoProgramHoldsKeepNoStartFromRunning)
{
    const QString data = TestEnvironment::home() + QStringLiteral("/.local/share/Quorvane 3");
    const QString outside = TestEnvironment::home() + QStringLiteral("/notes.json");
    // A power cut right after the lock was made, a garbled lock in the runtime folder, and a link in place
    // of the owner file.
    TestEnvironment::writeFile(data + QStringLiteral(".lock"), QByteArray());
    TestEnvironment::writeFile(m_runtime + QStringLiteral("/quorvane.lock"), QByteArray("\x7f garbage"));
    TestEnvironment::writeFile(outside, QByteArray("{\"mine\":1}"));
    ASSERT_TRUE(QFile::link(outside, data + QStringLiteral(".owner")));

    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(TestEnvironment::readFile(outside), QByteArray("{\"mine\":1}"));
    EXPECT_TRUE(QFileInfo(data + QStringLiteral(".owner")).isSymLink());
}

TEST_F(CatalogueEndToEndTest, AnEndlessDownloadStopsWithAnAlertAndAQuitLeavesNoPartialFile)
{
    const QString temporary = QDir::tempPath();
    const auto leftovers = [&] {
        QStringList names = QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeIf([](const QString& name) { return !name.startsWith(QLatin1String("Quorvane-")); });
        return names;
    };
    // A server that keeps sending, named no length; it ends by itself far beyond the limit set here.
    UserDefaults::standard().setObject(2, QStringLiteral("MaximumUnpackedSize"));
    UserDefaults::standard().synchronize();
    HttpServer::Response endless{200, "application/zip", QByteArray(64 * 1024, 'x'), {}};
    endless.repeatUpTo = qint64(256) * 1024 * 1024;
    endless.contentLength = QByteArray();
    m_server.route("/catalogue/Endless.qvbundle", endless);
    // One that sends a little and then nothing.
    m_server.route("/catalogue/Stalled.qvbundle",
                   HttpServer::Response{200, "application/zip", QByteArray(100000, 'x'), {}, 1000});
    QProcess& program = startProgram();
    ASSERT_FALSE(HasFailure());

    startAgainServing({QStringLiteral("quorvane://Endless")});
    // The download's progress window has the alert's title too: the stop is told in the log, and the
    // alert follows with the keyboard. This process serves the download while it waits.
    QByteArray said;
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            said += program.readAll();
            return said.contains("Error downloading action with URL") && hasKeyboardFocus(QStringLiteral("^Quorvane$"));
        },
        StepTimeoutMs))
        << "no alert said that the download was stopped: " << said.toStdString();
    // For the picture only.
    stillShot(QStringLiteral("stopped-download"), programDialog());
    EXPECT_EQ(leftovers(), QStringList());
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !programDialog().has_value(); }, StepTimeoutMs));

    startAgainServing({QStringLiteral("quorvane://Stalled")});
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] {
            const QStringList names = leftovers();
            return names.size() == 1 && QFileInfo::exists(temporary + QLatin1Char('/') + names.first() +
                                                          QStringLiteral("/Stalled.qvbundle"));
        },
        StepTimeoutMs))
        << "the download did not start";
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(ExitTimeoutMs));
    EXPECT_EQ(leftovers(), QStringList());
}
