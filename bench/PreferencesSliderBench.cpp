// The preferences' icon-size slider dragged one step at a time from 64 to 128 points with the grid
// open, over 100 tiles whose stored icons are 512 pixels wide: each step stores the size, lays the
// grid out at it and draws one frame of the grid. Prints the median and the worst step; the target is
// at most 33 ms for both (the grid keeps up with the hand at 30 frames a second). The preferences
// show first, as they do for a person, and the slider is taken once the icons' copies for its sizes
// are decoded (the time that takes off the main thread is printed too). The screen is 3840 by 2160 pixels
// at scale 1: on a smaller one the grid of 100 tiles would not fit at these sizes and would be drawn at
// the largest size that fits, the same at every step.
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
#include <QSignalBlocker>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
const int kTiles = sized(100, 10);
constexpr int ScreenWidth = 3840;
constexpr int ScreenHeight = 2160;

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
            giveUp();
        }
    }
}
struct Pass {
    bool ok = false;
    double median = 0;
    double worst = 0;
    double layoutMedian = 0;
    int worstSize = 0;
    double worstLayout = 0;
    QImage frame;
};

// Steps from 65 to 128, each laid out and drawn; the grid closes after the last.
Pass slide(GridController& controller, QSlider* slider)
{
    Pass pass;
    std::vector<double> steps;
    std::vector<double> layouts;
    for (int size = 65; size <= 128; ++size) {
        const auto start = std::chrono::steady_clock::now();
        slider->setValue(size);
        LayerTransaction::flush();
        controller.gridBackground()->layoutIfNeeded();
        const auto laidOut = std::chrono::steady_clock::now();
        pass.frame = controller.gridBackgroundView()->grab().toImage();
        const auto drawn = std::chrono::steady_clock::now();
        steps.push_back(std::chrono::duration<double>(drawn - start).count());
        layouts.push_back(std::chrono::duration<double>(laidOut - start).count());
        if (!controller.isGridOpen() || controller.gridLayout()->iconSize() != size || pass.frame.isNull()) {
            std::fprintf(stderr, "step %d did not show the grid at its size (open: %d, drawn at %lld)\n", size,
                         int(controller.isGridOpen()), static_cast<long long>(controller.gridLayout()->iconSize()));
            return pass;
        }
    }
    Scheduler::shared().advance(1);
    pass.ok = true;
    pass.median = median(steps) * 1000;
    const auto worst = std::max_element(steps.begin(), steps.end());
    pass.worst = *worst * 1000;
    pass.worstSize = 65 + int(worst - steps.begin());
    pass.worstLayout = layouts[std::size_t(worst - steps.begin())] * 1000;
    pass.layoutMedian = median(layouts) * 1000;
    return pass;
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    useBenchFolders(root.path());
    useBenchScreen(root.path(), ScreenWidth, ScreenHeight);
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
    // First the slider is moved with the preferences' pane not shown (each size decoded from the
    // full files, as without the copies made ahead); then as a person does: the preferences show,
    // the icons are decoded for the slider's sizes off the main thread, and the slider is taken.
    const Pass cold = slide(controller, slider);
    if (!cold.ok)
        return 1;
    {
        const QSignalBlocker blocker(slider);
        slider->setValue(64);
    }
    UserDefaults::standard().setObject(64, QStringLiteral("GridIconSize"));
    controller.prepareGrid();
    const auto shown = std::chrono::steady_clock::now();
    prefs.showPrefs();
    while (!Icons::sharedIcons().resizeCopiesReady()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    const double readyMs = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count() * 1000;
    const int decodedBefore = Icons::sharedIcons().resizeDecodesOnMainThread();
    const Pass warm = slide(controller, slider);
    if (!warm.ok)
        return 1;

    std::printf("slider 64 to 128 over %d tiles with 512-px icons, 64 steps (layout and one %dx%d frame each) on a "
                "%dx%d screen at scale 1\n",
                kTiles, warm.frame.width(), warm.frame.height(), ScreenWidth, ScreenHeight);
    std::printf("icons ready for every slider size %.0f ms after the preferences showed (off the main thread)\n",
                readyMs);
    std::printf("                              median step  worst step  median layout (sizes, icons)\n");
    std::printf("decoding each size           %9.2f ms %9.2f ms %9.2f ms\n", cold.median, cold.worst,
                cold.layoutMedian);
    std::printf("scaled from the ready copies %9.2f ms %9.2f ms %9.2f ms\n", warm.median, warm.worst,
                warm.layoutMedian);
    std::printf("ratio                        %9.2f    %9.2f    %9.2f\n", warm.median / cold.median,
                warm.worst / cold.worst, warm.layoutMedian / cold.layoutMedian);
    std::printf("worst step of the second pass: %d points, layout %.2f ms, frame %.2f ms\n", warm.worstSize,
                warm.worstLayout, warm.worst - warm.worstLayout);
    std::printf("a step: from setting the slider's value (the size stored, the grid laid out at it) to its view\n"
                "drawn into a new picture of the window's size (QWidget::grab); median and worst of the 64 steps\n");
    const int decodedInPass = Icons::sharedIcons().resizeDecodesOnMainThread() - decodedBefore;
    std::printf("stored icons decoded on the main thread in the second pass: %d\n", decodedInPass);
    std::printf("target: median and worst step at most 33 ms: median %s, worst %s\n", target(warm.median <= 33),
                target(warm.worst <= 33));
    std::printf("target: no stored icon decoded on the main thread once the icons are ready: %s\n",
                target(decodedInPass == 0));
    // The icon reads still under way end while the application and its image formats exist.
    Icons::stopSharedDecoding();
    return verdict();
}
