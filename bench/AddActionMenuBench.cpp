// The add-action menu is made anew with every grid rebuild, and its items when it is first shown.
// Measures, for 20, 100 and 500 installed user actions (the registry already scanned, as the grid's
// rebuild leaves it), what a rebuild costs (prepareActionMenu) and what making the items costs at the
// first show, per action, and compares the rebuild's part for 100 actions with a grid rebuild of 100
// tiles. Targets: per-action ratio 500/20 at most 1.5; the menu at 100 at most a quarter of the grid.
#include "BenchEnvironment.h"

#include "ActionFileParser.h"
#include "AddActionMenuController.h"
#include "DirectoryLocations.h"
#include "GridAction.h"
#include "GridBackground.h"
#include "GridController.h"
#include "GridDatabase.h"
#include "Icons.h"
#include "LayerTransaction.h"
#include "Scheduler.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
const int kRounds = sized(9, 1);

// Leaves exactly `count` actions installed and already scanned. The folder is emptied first, so
// nothing of an earlier size remains.
void writeUserActions(int count)
{
    const QString folder = DirectoryLocations::userActionsDirectory();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        // The number is padded to three digits, so that the order by name is also the order by
        // number: 2 becomes 002 and sorts before 010.
        const QString bundle = folder + QStringLiteral("/Action %1.qvbundle").arg(i + 1, 3, 10, QLatin1Char('0'));
        QDir().mkpath(bundle);
        QFile script(bundle + QStringLiteral("/action.rb"));
        if (!script.open(QIODevice::WriteOnly))
            giveUp();
        script.write(
            QStringLiteral("# Quorvane Action Info\n# Name: Action %1\n# Description: Bench\n# Handles: Files\n\n")
                .arg(i + 1, 3, 10, QLatin1Char('0'))
                .toUtf8());
        QImage icon(128, 128, QImage::Format_ARGB32);
        // Steps of 47 degrees around the colour circle: i = 8 gives 376, which wraps to hue 16. As
        // 47 and 360 share no factor, a hue comes back only after 360 icons.
        icon.fill(QColor::fromHsv((i * 47) % 360, 170, 230));
        icon.save(bundle + QStringLiteral("/icon.png"));
    }
    // The old list is dropped and the folder scanned here, outside the timing, so that the first
    // timed rebuild does not pay for the scan.
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    ActionFileParser::sharedActionFileParser().actionFiles();
}

// Covers what `work` does before it returns. Events it posts for later are not in the figure.
double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fills the database with 100 tiles, each with its own stored icon, and returns the median time of
// a rebuild in seconds. Its work is the yardstick for the menu's share, so the steps timed must be
// a whole rebuild with its layout.
double gridRebuildOf100Tiles(const QString& folder)
{
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    for (int i = 0; i < 100; ++i) {
        GridAction tile;
        tile.setName(QStringLiteral("Tile %1").arg(i + 1));
        tile.setType(QStringLiteral("Move Files"));
        tile.setCategory(ActionsCategoryId);
        tile.setPosition(i);
        // The tile is stored before its icon, because the icon is saved under the id that the
        // database hands out.
        const qint64 id = database.addAction(tile.actionDict(), {{QStringLiteral("path"), folder}});
        QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::darkCyan);
        Icons::sharedIcons().saveIcon(icon, id);
    }
    GridController controller;
    // The first rebuild goes untimed, so that work done once for a new controller stays out of the
    // rounds.
    controller.prepareGrid();
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        times.push_back(seconds([&] {
            controller.prepareGrid();
            // The flush and the layout belong to the timed part: without them, work put off by
            // prepareGrid would be missing from the grid's figure, and the menu's share would look
            // too large.
            LayerTransaction::flush();
            controller.gridBackground()->layoutIfNeeded();
        }));
    }
    return median(times);
}
} // namespace

int main(int argc, char** argv)
{
    // Declared first and so destroyed last: the folder outlives the application and the objects
    // that use files in it.
    QTemporaryDir root;
    useBenchFolders(root.path());
    QApplication app(argc, argv);
    useBenchSettings(root.path());
    GridDatabase::sharedGridDatabase().loadDatabase();

    // Declared before the menu's controller, so that the view it was given still exists when main
    // lets go of the controller.
    QWidget view;
    auto menu = std::make_shared<AddActionMenuController>();
    menu->setContentView(&view);
    menu->addActionMenuButton(nullptr);

    std::printf("add-action menu, median of %d rounds: at a grid rebuild (prepareActionMenu) and its items at the "
                "first show\n",
                kRounds);
    std::vector<double> perAction;
    double at100 = 0;
    // The sizes must rise, since the last and the first are compared below, and 100 must be among
    // them in both lists, since at100 is set from it alone.
    for (int count : sized(std::vector<int>{20, 100, 500}, std::vector<int>{5, 100})) {
        writeUserActions(count);
        std::vector<double> rebuilds;
        std::vector<double> fills;
        for (int round = 0; round < kRounds; ++round) {
            // Each round prepares the menu before asking for its items, so that the next line
            // times the making of new items and not a menu already filled.
            rebuilds.push_back(seconds([&] { menu->prepareActionMenu(); }));
            fills.push_back(seconds([&] { menu->actionMenu(); }));
            // Objects given to deleteLater wait for an event loop, and none runs here. They are
            // deleted now, outside both timings, so that they do not pile up over the rounds.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        const double rebuild = median(rebuilds);
        const double fill = median(fills);
        if (count == 100)
            at100 = rebuild;
        // Both parts are shared out over the actions: 0.5 ms and 9.5 ms at 100 actions make 0.1 ms
        // each. The microseconds printed below cover the items alone.
        perAction.push_back((rebuild + fill) / count);
        std::printf("%4d actions: rebuild %6.3f ms; items at first show %8.2f ms, %7.1f us per action\n", count,
                    rebuild * 1000, fill * 1000, fill / count * 1e6);
    }
    // A ratio near 1 means that the cost grows in step with the number of actions; 0.10 ms against
    // 0.08 ms gives 1.25 and passes.
    const double perActionRatio = perAction.back() / perAction.front();
    std::printf("per-action ratio 500/20, rebuild and items: %.2f; target at most 1.5: %s\n", perActionRatio,
                target(perActionRatio <= 1.5));

    // The actions of the last size are taken away and the cached list dropped, so that the grid is
    // not measured with 500 actions installed.
    QDir(DirectoryLocations::userActionsDirectory()).removeRecursively();
    ActionFileParser::sharedActionFileParser().invalidateActionsCache();
    const QString folder = root.path() + QStringLiteral("/Destination");
    QDir().mkpath(folder);
    const double grid = gridRebuildOf100Tiles(folder);
    // A menu rebuild of 2 ms against a grid of 10 ms gives 0.20 and meets the target.
    std::printf("grid rebuild of 100 tiles: %.2f ms; menu's rebuild at 100 actions / grid of 100 tiles: %.2f; "
                "target at most 0.25: %s\n",
                grid * 1000, at100 / grid, target(at100 <= 0.25 * grid));
    // The icon reads still under way end while the application and its image formats exist.
    Icons::stopSharedDecoding();
    return verdict();
}
