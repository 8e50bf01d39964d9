// One frame of the grid as its window paints it (the whole layer tree rendered at 1x with the
// running animations applied), during the open animation and in edit mode with every tile
// jiggling, for 20, 100 and 500 tiles read from a real grid database. Prints the time per frame and
// per tile; the targets are at most 8 ms per frame at 100 tiles and a per-tile ratio 500/20 of at
// most 1.5.
#include "BenchEnvironment.h"

#include "ActionFileParser.h"
#include "ActionLayer.h"
#include "GridAction.h"
#include "GridBackground.h"
#include "GridController.h"
#include "GridDatabase.h"
#include "GridLayout.h"
#include "Icons.h"
#include "LayerHostWidget.h"
#include "LayerTransaction.h"
#include "Scheduler.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
const int kFrames = sized(24, 1);
constexpr double kFrameInterval = 1.0 / 120;

void storeTiles(int count, const QString& folder)
{
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    database.runQuery(QStringLiteral("DELETE FROM actions"));
    for (int i = 0; i < count; ++i) {
        GridAction tile;
        tile.setName(QStringLiteral("Tile %1").arg(i + 1));
        tile.setType(i % 3 == 2 ? QStringLiteral("Copy Files") : QStringLiteral("Move Files"));
        tile.setCategory(ActionsCategoryId);
        tile.setPosition(i);
        tile.setServicesKey(QString(QChar(u'A' + i % 26)));
        tile.setUsingDefaultIcon(false);
        const qint64 id = database.addAction(tile.actionDict(), {{QStringLiteral("path"), folder}});
        QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
        icon.fill(QColor::fromHsv((i * 47) % 360, 170, 230));
        if (id <= 0 || !Icons::sharedIcons().saveIcon(icon, id)) {
            std::fprintf(stderr, "cannot store tile %d\n", i);
            giveUp();
        }
    }
}

// Seconds per frame, each frame a step of the clock and a render of the whole tree.
double frames(GridController& controller)
{
    std::vector<double> times;
    for (int i = 0; i < kFrames; ++i) {
        Scheduler::shared().advance(kFrameInterval);
        const auto start = std::chrono::steady_clock::now();
        const QImage frame = controller.gridBackgroundView()->renderToImage(1);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (frame.isNull())
            giveUp();
    }
    return median(times);
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    useBenchFolders(root.path());
    QApplication app(argc, argv);
    useBenchSettings(root.path());
    UserDefaults::standard().setObject(64, QStringLiteral("GridIconSize"));
    UserDefaults::standard().setObject(true, QStringLiteral("AnimateGrid"));
    GridDatabase::sharedGridDatabase().loadDatabase();
    const QString folder = root.path() + QStringLiteral("/Destination");
    QDir().mkpath(folder);

    GridController controller;
    const std::vector<int> sizes = sized(std::vector<int>{20, 100, 500}, std::vector<int>{5, 20});
    std::vector<double> openPerTile;
    std::vector<double> editPerTile;
    std::printf("grid frames rendered at 1x, median of %d frames\n", kFrames);
    for (int size : sizes) {
        storeTiles(size, folder);
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
        controller.closeGrid();
        controller.prepareGrid();
        Scheduler::shared().advance(1);
        LayerTransaction::flush();
        controller.gridBackground()->layoutIfNeeded();
        // Warm the tiles' pictures, as the grid's first showing does.
        controller.gridBackgroundView()->renderToImage(1);

        controller.openGrid();
        const double open = frames(controller);
        Scheduler::shared().advance(1);
        controller.enterGridEditMode();
        const double edit = frames(controller);
        controller.exitGridEditMode();
        openPerTile.push_back(open / size);
        editPerTile.push_back(edit / size);
        std::printf("%4d tiles: open %7.2f ms per frame (%6.1f us per tile), edit mode %7.2f ms per frame "
                    "(%6.1f us per tile)\n",
                    size, open * 1000, open / size * 1e6, edit * 1000, edit / size * 1e6);
    }
    const double openRatio = openPerTile.back() / openPerTile.front();
    const double editRatio = editPerTile.back() / editPerTile.front();
    std::printf("per-tile ratio 500/20: open %.2f, edit mode %.2f; target at most 1.5: open %s, edit mode %s\n",
                openRatio, editRatio, target(openRatio <= 1.5), target(editRatio <= 1.5));
    // The icon reads still under way end while the application and its image formats exist.
    Icons::stopSharedDecoding();
    return verdict();
}
