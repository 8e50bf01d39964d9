// One pointer movement of a tile being moved, for 20, 100 and 500 tiles in one category: the search
// for the new index over the whole category (the image over no gap, the longest search) and the
// re-layout of the category after the tile has moved from the front to the back. Prints the median
// per movement; target at most 2 ms at 500 tiles.
#include "BenchEnvironment.h"

#include "ActionFileParser.h"
#include "ActionLayer.h"
#include "GridAction.h"
#include "GridBackground.h"
#include "Icons.h"
#include "GridController.h"
#include "GridDatabase.h"
#include "GridDragReorder.h"
#include "GridLayout.h"
#include "LayerTransaction.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {
const int kRounds = sized(31, 1);

void storeTiles(int count, const QString& folder)
{
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    database.runQuery(QStringLiteral("DELETE FROM actions"));
    for (int i = 0; i < count; ++i) {
        GridAction tile;
        tile.setName(QStringLiteral("Tile %1").arg(i + 1));
        tile.setType(QStringLiteral("Move Files"));
        tile.setCategory(ActionsCategoryId);
        tile.setPosition(i);
        if (database.addAction(tile.actionDict(), {{QStringLiteral("path"), folder}}) <= 0) {
            std::fprintf(stderr, "cannot store tile %d\n", i);
            giveUp();
        }
    }
}

double seconds(std::chrono::steady_clock::time_point start)
{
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
    std::printf("one movement of a tile being moved, median of %d rounds\n", kRounds);
    for (int size : sized(std::vector<int>{20, 100, 500}, std::vector<int>{5, 20})) {
        storeTiles(size, folder);
        ActionFileParser::sharedActionFileParser().invalidateActionsCache();
        controller.prepareGrid();
        LayerTransaction::flush();
        controller.gridBackground()->layoutIfNeeded();
        GridLayout* layout = controller.gridLayout();
        QList<ActionLayerPtr>& list = layout->currentGridActionLayers()[ActionsCategoryId];
        if (list.size() != size) {
            std::fprintf(stderr, "the category holds %lld tiles, expected %d\n", static_cast<long long>(list.size()),
                         size);
            return 1;
        }
        // The image far below every row: each tile is looked at.
        const QRectF nowhere(0, -100000, 79, 79);
        std::vector<double> searches;
        std::vector<double> movements;
        controller.setReorderMode(true);
        for (int round = 0; round < kRounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            const qsizetype index = GridDragReorder::newActionLayerIndex(list, nowhere, list.first().get(), 1000);
            searches.push_back(seconds(start));
            if (index != -1)
                return 1;
            list.append(list.takeFirst());
            layout->reorderActions();
            controller.gridBackground()->layoutIfNeeded();
            movements.push_back(seconds(start));
        }
        controller.setReorderMode(false);
        const double movement = median(movements);
        std::printf("%4d tiles: %7.3f ms per movement (index search %7.3f ms)", size, movement * 1000,
                    median(searches) * 1000);
        if (size == 500)
            std::printf("; target at most 2 ms: %s", target(movement <= 0.002));
        std::printf("\n");
    }
    // The icon reads still under way end while the application and its image formats exist.
    Icons::stopSharedDecoding();
    return verdict();
}
