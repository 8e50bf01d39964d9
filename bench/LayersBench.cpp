// Painting 200 tiles (icon, label and badge each) through the layer engine, against the floor of
// drawing the same images and texts straight with QPainter; the target is at most 1.5x the floor.
// A stricter floor draws the labels from images made beforehand, as the engine does.
// Constraint layout of 50, 500 and 5,000 tiles, printed as time per layer (it must stay flat).

#include "Layer.h"
#include "LayerRenderer.h"
#include "LayerTransaction.h"
#include "TextLayerBase.h"

#include "ShortRun.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {
constexpr int Tiles = 200;
constexpr int Columns = 10;
constexpr int IconSize = 64;
constexpr int BadgeSize = 16;
constexpr double ColumnWidth = IconSize + 15;
constexpr double RowHeight = IconSize + 30;
const int Rows = (Tiles + Columns - 1) / Columns;
const QSize Canvas(int(Columns* ColumnWidth), int(Rows* RowHeight));

// Tiles of the grid answer no implicit animation, as the grid's own layers do.
class TileLayer : public Layer {
public:
    std::optional<LayerAnimation> actionForKey(const QString&) override { return std::nullopt; }
};

class LabelLayer : public TextLayerBase {
public:
    std::optional<LayerAnimation> actionForKey(const QString&) override { return std::nullopt; }
};

QImage icon(int side, const QColor& color)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, side - 4, side - 4), side / 5.0, side / 5.0);
    return image;
}

QFont labelFont()
{
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Medium);
    return font;
}

QString title(int i)
{
    return QStringLiteral("Upload Action %1").arg(i);
}

QPointF tileOrigin(int i)
{
    // Y up: the first row at the top.
    const int column = i % Columns, row = i / Columns;
    return QPointF(column * ColumnWidth + 7.5, Canvas.height() - (row + 1) * RowHeight + 30);
}

struct Scene {
    LayerPtr root;
    QImage iconImage = icon(IconSize, QColor(40, 120, 220));
    QImage badgeImage = icon(BadgeSize, QColor(230, 60, 40));

    Scene()
    {
        root = std::make_shared<Layer>();
        root->setFrame(QRectF(QPointF(0, 0), QSizeF(Canvas)));
        for (int i = 0; i < Tiles; ++i) {
            auto tile = std::make_shared<TileLayer>();
            tile->setFrame(QRectF(tileOrigin(i), QSizeF(IconSize, IconSize)));
            tile->setContents(iconImage);
            auto label = std::make_shared<LabelLayer>();
            label->setFrame(QRectF(-7.5, -20, IconSize + 15, 20));
            label->setFont(labelFont());
            label->setFontSize(11.5);
            label->setForegroundColor(Qt::white);
            label->setAlignmentMode(TextLayerBase::Alignment::Center);
            label->setTruncationMode(TextLayerBase::Truncation::Middle);
            label->setString(title(i));
            auto badge = std::make_shared<TileLayer>();
            badge->setFrame(QRectF(IconSize - 18, 2, BadgeSize, BadgeSize));
            badge->setContents(badgeImage);
            tile->addSublayer(label);
            tile->addSublayer(badge);
            root->addSublayer(tile);
        }
        root->layoutIfNeeded();
    }
};

QImage& canvas()
{
    static QImage image(Canvas, QImage::Format_ARGB32_Premultiplied);
    return image;
}

void BM_PaintLayerTree(benchmark::State& state)
{
    Scene scene;
    QImage& image = canvas();
    const QTransform flip(1, 0, 0, -1, 0, Canvas.height());
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        LayerRenderer::render(*scene.root, painter, flip);
    }
}

void BM_PaintDirectly(benchmark::State& state)
{
    Scene scene; // for the same images
    QImage& image = canvas();
    QFont font = labelFont();
    font.setPointSizeF(11.5 * 0.75);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(Qt::white);
        for (int i = 0; i < Tiles; ++i) {
            // Widget coordinates: y down.
            const QPointF origin = tileOrigin(i);
            const QPointF topLeft(origin.x(), Canvas.height() - origin.y() - IconSize);
            painter.drawImage(topLeft, scene.iconImage);
            painter.drawImage(topLeft + QPointF(IconSize - 18, IconSize - 2 - BadgeSize), scene.badgeImage);
            painter.drawText(QRectF(topLeft.x() - 7.5, topLeft.y() + IconSize, IconSize + 15, 20),
                             Qt::AlignHCenter | Qt::AlignTop, title(i));
        }
    }
}

// The strict floor: the labels drawn once into images beforehand, as the engine caches them.
void BM_PaintDirectlyCachedText(benchmark::State& state)
{
    Scene scene;
    std::vector<QImage> labels;
    for (const auto& tile : scene.root->sublayers()) {
        Layer& label = *tile->sublayers().front();
        label.displayIfNeeded();
        labels.push_back(label.contents());
    }
    QImage& image = canvas();
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (int i = 0; i < Tiles; ++i) {
            const QPointF origin = tileOrigin(i);
            const QPointF topLeft(origin.x(), Canvas.height() - origin.y() - IconSize);
            painter.drawImage(topLeft, scene.iconImage);
            painter.drawImage(topLeft + QPointF(IconSize - 18, IconSize - 2 - BadgeSize), scene.badgeImage);
            painter.drawImage(QPointF(topLeft.x() - 7.5, topLeft.y() + IconSize), labels[std::size_t(i)]);
        }
    }
}

// Tiles placed as the grid places them: sized by the superlayer, each row hanging 30 points below
// the row above it (a sibling found by name).
LayerPtr constrainedGrid(int count)
{
    using C = LayerConstraint;
    const int rows = (count + Columns - 1) / Columns;
    auto grid = std::make_shared<Layer>();
    grid->setFrame(QRectF(0, 0, Columns * ColumnWidth, rows * RowHeight));
    for (int i = 0; i < count; ++i) {
        const int column = i % Columns, row = i / Columns;
        auto tile = std::make_shared<TileLayer>();
        tile->setName(QString::number(i));
        QList<LayerConstraint> constraints = {
            C(C::Width, C::Superlayer, C::Width, 1.0 / Columns, -15),
            C(C::Height, C::Superlayer, C::Height, 1.0 / rows, -30),
            C(C::MinX, C::Superlayer, C::MaxX, double(column) / Columns, 0),
        };
        if (row == 0)
            constraints << C(C::MaxY, C::Superlayer, C::MaxY, -30);
        else
            constraints << C(C::MaxY, QString::number((row - 1) * Columns + Columns - 1), C::MinY, -30);
        tile->setConstraints(constraints);
        grid->addSublayer(tile);
    }
    return grid;
}

void BM_Layout(benchmark::State& state)
{
    const int count = int(state.range(0));
    LayerPtr grid = constrainedGrid(count);
    grid->layoutIfNeeded();
    // Committed, so that every change asks the tile for its action as in the program.
    LayerTransaction::flush();
    const QRectF bounds = grid->bounds();
    bool wide = false;
    for (auto _ : state) {
        // A new width moves and resizes every tile.
        wide = !wide;
        grid->setBounds(QRectF(0, 0, bounds.width() + (wide ? 50 : 0), bounds.height()));
        grid->layoutIfNeeded();
    }
    state.counters["layers"] = count;
}

BENCHMARK(BM_PaintLayerTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintDirectly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintDirectlyCachedText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Layout)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration so that the summary can compare them.
class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the median stands for the benchmark.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                seconds[run.run_name.str()] = run.GetAdjustedRealTime() / 1e6; // microseconds
        }
    }
    std::map<std::string, double> seconds;
};
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A short run times each case for a moment only.
    std::vector<char*> arguments(argv, argv + argc);
    char shortTime[] = "--benchmark_min_time=0.001";
    if (isShortRun())
        arguments.push_back(shortTime);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);

    const auto& s = recorder.seconds;
    auto find = [&](const std::string& name) {
        auto it = s.find(name);
        return it == s.end() ? 0.0 : it->second;
    };
    const double tree = find("BM_PaintLayerTree"), floor = find("BM_PaintDirectly");
    if (tree > 0 && floor > 0)
        std::printf("\nPainting %d tiles: layer tree %.0f us, direct %.0f us, ratio %.2f; target at most 1.5: %s\n",
                    Tiles, tree * 1e6, floor * 1e6, tree / floor, target(tree <= 1.5 * floor));
    const double cached = find("BM_PaintDirectlyCachedText");
    if (tree > 0 && cached > 0)
        std::printf("Against labels drawn beforehand: %.0f us, ratio %.2f\n", cached * 1e6, tree / cached);
    for (int count : {50, 500, 5000}) {
        const double t = find("BM_Layout/" + std::to_string(count));
        if (t > 0)
            std::printf("Layout of %d constrained layers: %.3f us per layer\n", count, t * 1e6 / count);
    }
    benchmark::Shutdown();
    return verdict();
}
