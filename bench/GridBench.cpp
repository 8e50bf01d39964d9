// A whole grid rebuild (prepareGrid, then the layout of the new layer tree) for 20, 100 and 500
// tiles in one category, read from a real grid database with stored 512 by 512 icons. Prints the
// time per tile for each size, the ratio 500/20 (target at most 1.5: a rebuild grows with the
// tiles, not faster), the ratio to the floor (target at most 10) and whether 100 tiles fit in one
// 16 ms frame. The floor reads the same grid actions from the database and the bytes of their icon
// files, decoding nothing. "After a start" is the first rebuild of a new icon store, which finds
// the drawn-size copies in the cache folder but nothing in memory.
#include "BenchEnvironment.h"

#include "ActionFileParser.h"
#include "GridAction.h"
#include "GridBackground.h"
#include "GridController.h"
#include "GridControllerHooks.h"
#include "GridDatabase.h"
#include "GridLayout.h"
#include "Icons.h"
#include "LayerTransaction.h"
#include "Scheduler.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
const int kRounds = sized(9, 1);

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
        tile.setUsingDefaultIcon(false);
        const qint64 id = database.addAction(tile.actionDict(), {{QStringLiteral("path"), folder}});
        // Stored at full size, with some detail, as real icons are.
        QImage icon(512, 512, QImage::Format_ARGB32_Premultiplied);
        icon.fill(QColor::fromHsv((i * 47) % 360, 170, 230));
        for (int y = 0; y < 512; y += 8)
            for (int x = (y / 8) % 16; x < 512; x += 16)
                icon.setPixelColor(x, y, QColor::fromHsv((x + y + i) % 360, 200, 200));
        if (id <= 0 || !Icons::sharedIcons().saveIcon(icon, id)) {
            std::fprintf(stderr, "cannot store tile %d\n", i);
            giveUp();
        }
    }
}

double readTiles()
{
    const auto start = std::chrono::steady_clock::now();
    const QList<GridActionPtr> tiles = GridDatabase::sharedGridDatabase().getActionsForCategory(ActionsCategoryId);
    if (tiles.isEmpty())
        giveUp();
    qint64 bytes = 0;
    for (const GridActionPtr& tile : tiles) {
        QFile file(Icons::sharedIcons().fullPath(tile->aId()));
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll().size();
    }
    if (bytes == 0)
        giveUp();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for one rebuild, laid out as the next commit would.
double rebuild(GridController& controller)
{
    const auto start = std::chrono::steady_clock::now();
    controller.prepareGrid();
    LayerTransaction::flush();
    controller.gridBackground()->layoutIfNeeded();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    useBenchFolders(root.path());
    QApplication app(argc, argv);
    useBenchSettings(root.path());
    UserDefaults::standard().setObject(64, QStringLiteral("GridIconSize"));
    GridDatabase::sharedGridDatabase().loadDatabase();
    const QString folder = root.path() + QStringLiteral("/Destination");
    QDir().mkpath(folder);

    GridController controller;
    const std::vector<int> sizes = sized(std::vector<int>{20, 100, 500}, std::vector<int>{5, 20});
    std::vector<double> perTile;
    std::printf("grid rebuild (prepareGrid and layout), median of %d rounds\n", kRounds);
    for (int size : sizes) {
        storeTiles(size, folder);
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
        rebuild(controller);
        if (controller.gridLayout()->actionLayers().size() != size + 1) {
            std::fprintf(stderr, "the grid shows %lld tiles, expected %d\n",
                         static_cast<long long>(controller.gridLayout()->actionLayers().size()), size + 1);
            return 1;
        }
        std::vector<double> times;
        std::vector<double> reads;
        std::vector<double> afterStart;
        for (int round = 0; round < kRounds; ++round) {
            times.push_back(rebuild(controller));
            reads.push_back(readTiles());
            Icons::resetSharedIcons();
            afterStart.push_back(rebuild(controller));
        }
        const double total = median(times);
        const double read = median(reads);
        perTile.push_back(total / size);
        std::printf("%4d tiles: %8.2f ms, %7.1f us per tile; after a start %7.1f us per tile; floor %6.1f us per "
                    "tile; ratio to the floor %.1f; target at most 10: %s\n",
                    size, total * 1000, total / size * 1e6, median(afterStart) / size * 1e6, read / size * 1e6,
                    total / read, target(total <= 10 * read));
        if (size == 100)
            std::printf("     100 tiles in %.2f ms: %s one 16 ms frame\n", total * 1000,
                        total < 0.016 ? "within" : "over");
    }
    const double perTileRatio = perTile.back() / perTile.front();
    std::printf("per-tile ratio 500/20: %.2f; target at most 1.5: %s\n", perTileRatio, target(perTileRatio <= 1.5));
    // The icon reads still under way end while the application and its image formats exist.
    Icons::stopSharedDecoding();
    return verdict();
}
