// The preferences' icon-size slider dragged one step at a time from 64 to 128 points with the grid
// open, over 100 tiles whose stored icons are 512 pixels wide: each step stores the size, lays the
// grid out at it and draws one frame of the grid. Prints the median and the worst step; the target is
// at most 33 ms for both (the grid keeps up with the hand at 30 frames a second).
#include "BenchEnvironment.h"

#include "PreferencesController.h"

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
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
constexpr int kTiles = 100;

void storeTiles(const QString& folder)
{
    GridDatabase& database = GridDatabase::sharedGridDatabase();
    for (int i = 0; i < kTiles; ++i) {
        GridAction tile;
        tile.setName(QStringLiteral("Tile %1").arg(i + 1));
        tile.setType(QStringLiteral("Move Files"));
        tile.setCategory(ActionsCategoryId);
        tile.setPosition(i);
        tile.setUsingDefaultIcon(false);
        const qint64 id = database.addAction(tile.actionDict(), {{QStringLiteral("path"), folder}});
        QImage icon(512, 512, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor::fromHsv((i * 47) % 360, 170, 230));
        painter.drawRoundedRect(QRectF(24, 24, 464, 464), 96, 96);
        painter.end();
        if (id <= 0 || !Icons::sharedIcons().saveIcon(icon, id)) {
            std::fprintf(stderr, "cannot store tile %d\n", i);
            std::exit(1);
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    useBenchFolders(root.path());
    QApplication app(argc, argv);
    // The slider's closing of the grid 0.4 s after the last step waits on this clock.
    useBenchSettings(root.path());
    UserDefaults::standard().setObject(64, QStringLiteral("GridIconSize"));
    GridDatabase::sharedGridDatabase().loadDatabase();
    const QString folder = root.path() + QStringLiteral("/Destination");
    QDir().mkpath(folder);
    storeTiles(folder);

    GridController controller;
    controller.prepareGrid();
    PreferencesController prefs;
    QSlider* slider = prefs.window() ? prefs.gridIconSizeSlider() : nullptr;
    if (!slider || slider->value() != 64) {
        std::fprintf(stderr, "the slider does not start at 64\n");
        return 1;
    }
    QImage frame;
    std::vector<double> steps;
    for (int size = 65; size <= 128; ++size) {
        const auto start = std::chrono::steady_clock::now();
        slider->setValue(size);
        LayerTransaction::flush();
        controller.gridBackground()->layoutIfNeeded();
        frame = controller.gridBackgroundView()->grab().toImage();
        steps.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!controller.isGridOpen() || controller.gridLayout()->iconSize() != size || frame.isNull()) {
            std::fprintf(stderr, "step %d did not show the grid at its size\n", size);
            return 1;
        }
    }
    Scheduler::shared().advance(1);
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2] * 1000;
    const double worst = sorted.back() * 1000;
    std::printf("slider 64 to 128 over %d tiles with 512-px icons, %zu steps (layout and one %dx%d frame each)\n",
                kTiles, steps.size(), frame.width(), frame.height());
    std::printf("median step %.2f ms, worst step %.2f ms (target: both at most 33 ms)\n", median, worst);
    return median <= 33 && worst <= 33 ? 0 : 2;
}
