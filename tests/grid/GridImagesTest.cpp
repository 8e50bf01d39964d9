/*
 * Checks the images that the grid loads by name, first as plain files and then through
 * BundleImages, and paints two pictures meant for a person to look at. One list of names drives
 * both the check of the shipped files and the contact sheet, so a name added there is covered by
 * both. Other tests compare single pixels, to show that moving textures repeat and that the
 * panel's pieces match where they meet. The last test builds tiles and task rows as layers, moves
 * the fake clock a little and renders the tree into a screenshot. The scale provider, the log
 * sink, the image cache and the hooks are shared by the whole process, so each test sets those it
 * depends on before it loads or draws.
 */
#include "ActionLayer.h"
#include "BundleLocator.h"
#include "CALayerButton.h"
#include "CellsTestSupport.h"
#include "Log.h"
#include "LayerRenderer.h"
#include "SpecialGridActions.h"
#include "TaskEngineHooks.h"
#include "TaskStatus.h"
#include "TaskStatusController.h"
#include "TaskStatusLayer.h"
#include "TaskStatusLayers.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainterPath>

namespace {
// Every image the grid, its tiles, its task rows, its toolbar, the screen-top strip and the status
// item load by name.
const QStringList GridImageNames = {
    QStringLiteral("grid-tl"),
    QStringLiteral("grid-tm"),
    QStringLiteral("grid-tr"),
    QStringLiteral("grid-l"),
    QStringLiteral("grid-c"),
    QStringLiteral("grid-r"),
    QStringLiteral("grid-bl"),
    QStringLiteral("grid-bm"),
    QStringLiteral("grid-br"),
    QStringLiteral("grid-top-arrow"),
    QStringLiteral("grid-tm-shadow"),
    QStringLiteral("toolbar-separator"),
    QStringLiteral("stashline-toggle"),
    QStringLiteral("stashline-toggle-f"),
    QStringLiteral("stashline-toggle-fh1"),
    QStringLiteral("stashline-toggle-fh2"),
    QStringLiteral("gear"),
    QStringLiteral("dropdown"),
    QStringLiteral("recently-shared"),
    QStringLiteral("divider"),
    QStringLiteral("grid-add"),
    QStringLiteral("stashline"),
    QStringLiteral("questionmark"),
    QStringLiteral("stashline-locked"),
    QStringLiteral("delete"),
    QStringLiteral("plus"),
    QStringLiteral("progress-border"),
    QStringLiteral("progress"),
    QStringLiteral("stripe"),
    QStringLiteral("cancel-task"),
    QStringLiteral("drag-area"),
    QStringLiteral("statusitem"),
    QStringLiteral("statusitem-success"),
    QStringLiteral("statusitem-fail"),
    QStringLiteral("statusitem-arrow"),
    QStringLiteral("statusitem-indeterminate"),
    QStringLiteral("statusitem-i"),
    QStringLiteral("statusitem-success-i"),
    QStringLiteral("statusitem-fail-i"),
    QStringLiteral("statusitem-arrow-i"),
    QStringLiteral("statusitem-indeterminate-i"),
};

QString imageFile(const QString& name, const QString& suffix = QString())
{
    return BundleLocator::pathForResource(QStringLiteral("images/") + name + suffix + QStringLiteral(".png"));
}

// A tile icon: a rounded square in two tones with a simple mark.
QImage tileIcon(const QColor& top, const QColor& bottom, int mark)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the clearing is needed for the corners outside the
    // rounded square to come out transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs over the same span as the square drawn below, from y 16 to 16 + 224 = 240,
    // so both end colours are reached exactly at its edges.
    QLinearGradient fill(0, 16, 0, 240);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setBrush(fill);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(16, 16, 224, 224), 48, 48);
    // The pen is set after the square is drawn, so the square has no outline and the mark is
    // stroked only, with the brush switched off.
    p.setPen(QPen(QColor(255, 255, 255, 230), 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Mark 0 is a folder outline and 1 an arrow pointing up; any other number falls through to a
    // circle with a short hand in it.
    if (mark == 0) {
        QPainterPath folder;
        folder.moveTo(68, 92);
        folder.lineTo(112, 92);
        folder.lineTo(128, 110);
        folder.lineTo(188, 110);
        folder.lineTo(188, 176);
        folder.lineTo(68, 176);
        folder.closeSubpath();
        p.drawPath(folder);
    } else if (mark == 1) {
        // Image coordinates grow downwards, so the shaft runs from y 180 up to 76, where both
        // sides of the arrow head meet it.
        p.drawLine(QPointF(128, 180), QPointF(128, 76));
        p.drawLine(QPointF(84, 120), QPointF(128, 76));
        p.drawLine(QPointF(172, 120), QPointF(128, 76));
    } else {
        p.drawEllipse(QPointF(128, 128), 52, 52);
        p.drawLine(QPointF(128, 128), QPointF(150, 104));
    }
    return image;
}
} // namespace

// Adds nothing to CellsTest; it gives these tests a suite name of their own.
class GridImagesTest : public CellsTest {};

TEST_F(GridImagesTest, EveryImageTheGridLoadsIsShippedAtOneAndTwoTimes)
{
    for (const QString& name : GridImageNames) {
        SCOPED_TRACE(name.toStdString());
        // The two files are read without BundleImages, so the loader's answers below are compared
        // with something it had no part in.
        const QImage one(imageFile(name));
        const QImage two(imageFile(name, QStringLiteral("@2x")));
        // An assertion here ends the whole test at the first missing file, with its name in the
        // trace, before any size is compared with that of a null image.
        ASSERT_FALSE(one.isNull());
        ASSERT_FALSE(two.isNull());
        EXPECT_EQ(two.size(), one.size() * 2);

        const QImage atOne = BundleImages::imageNamed(name, 1);
        const QImage atTwo = BundleImages::imageNamed(name, 2);
        // No file is checked for 1.5, yet the loader must give an image of that ratio. Its pixel
        // size is the rounded product: 15 pixels at one time become 22.5 and so 23.
        const QImage between = BundleImages::imageNamed(name, 1.5);
        EXPECT_EQ(atOne.size(), one.size());
        EXPECT_EQ(atTwo.size(), two.size());
        EXPECT_EQ(atTwo.devicePixelRatio(), 2.0);
        // Twice the pixels at ratio 2 give the same size in points, so a layout does not change
        // with the scale of the screen.
        EXPECT_EQ(atTwo.deviceIndependentSize(), QSizeF(one.size()));
        EXPECT_EQ(between.devicePixelRatio(), 1.5);
        EXPECT_EQ(between.size(), QSize(qRound(one.width() * 1.5), qRound(one.height() * 1.5)));
        EXPECT_EQ(BundleImages::sizeOfImageNamed(name), QSizeF(one.size()));
    }
    // The grid's scale decides when no scale is given.
    GridContentsScale::setProvider([] { return 2.0; });
    // The provider set just above answers 2, and this call passes no scale, so the ratio can only
    // have come from the provider.
    EXPECT_EQ(BundleImages::imageNamed(QStringLiteral("delete")).devicePixelRatio(), 2.0);
}

TEST_F(GridImagesTest, AMissingImageIsNullAndLoggedOnce)
{
    QStringList lines;
    Log::setSink([&](const QString& line) { lines << line; });
    // Starting from an empty cache keeps an earlier lookup in the same process from influencing
    // what is logged here.
    BundleImages::clearCache();
    EXPECT_TRUE(BundleImages::imageNamed(QStringLiteral("no-such-image"), 1).isNull());
    EXPECT_TRUE(BundleImages::imageNamed(QStringLiteral("no-such-image"), 2).isNull());
    // Two lookups at different scales must leave exactly one line, so the report is made per name
    // and not per scale. The size lookup comes after this check, and the test does not say whether
    // it logs.
    EXPECT_EQ(lines, QStringList{QStringLiteral("The image \"no-such-image\" is missing from the resources")});
    EXPECT_TRUE(BundleImages::sizeOfImageNamed(QStringLiteral("no-such-image")).isEmpty());
}

TEST_F(GridImagesTest, MovingTexturesRepeatWithTheDistanceTheyMove)
{
    // The bar's textures move 6 points and jump back; the status item's stripes move 11 points.
    const struct {
        const char* name;
        int period;
    } textures[] = {{"stripe", 6}, {"progress", 6}, {"statusitem-indeterminate", 11}};
    // Each pixel is compared with the one a full period to its right. If they agree across the
    // width, jumping back by a period cannot be seen.
    for (const auto& texture : textures) {
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2x").arg(QLatin1String(texture.name)).arg(scale).toStdString());
            const QImage image = BundleImages::imageNamed(QString::fromLatin1(texture.name), scale);
            // Periods are given in points and pixels are compared, so the scale multiplies them:
            // 11 points are 22 pixels at 2x, and the image's width must then be a multiple of 22.
            const int shift = texture.period * scale;
            int different = 0;
            for (int y = 0; y < image.height(); ++y) {
                // The bound is on x + shift, so the right-hand pixel of each pair is still inside
                // the image.
                for (int x = 0; x + shift < image.width(); ++x) {
                    const QColor a = image.pixelColor(x, y), b = image.pixelColor(x + shift, y);
                    // A difference of up to 3 out of 255 is let through, which leaves room for
                    // rounding when colours are stored or scaled. Red and alpha stand for the
                    // whole colour.
                    if (std::abs(a.red() - b.red()) > 3 || std::abs(a.alpha() - b.alpha()) > 3)
                        ++different;
                }
            }
            EXPECT_EQ(different, 0);
            // The repeated texture has no seam where one copy meets the next.
            EXPECT_EQ(image.width() % shift, 0);
        }
    }
}

TEST_F(GridImagesTest, PanelPiecesJoinWithoutSeams)
{
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        // One pixel of the centre piece is the reference colour that the other pieces are measured
        // against.
        const QColor body = BundleImages::imageNamed(QStringLiteral("grid-c"), scale).pixelColor(1, 1);
        EXPECT_GT(body.alpha(), 200);
        // Positions are given in points so that one set serves both scales: (23, 12) reads pixel
        // (46, 24) at 2x. The offsets differ from piece to piece because each has its rim on
        // another side.
        const auto at = [scale](const char* name, double x, double y) {
            return BundleImages::imageNamed(QString::fromLatin1(name), scale)
                .pixelColor(int(x * scale), int(y * scale));
        };
        // Inside the rim every piece shows the panel's body; the arrow, drawn over the panel by
        // copying its pixels, and the strip under the toolbar, drawn after clearing, too.
        for (const QColor& piece : {at("grid-tm", 1, 15), at("grid-bm", 1, 5), at("grid-l", 15, 1), at("grid-r", 5, 1),
                                    at("grid-tl", 15, 15), at("grid-br", 5, 5), at("grid-top-arrow", 2, 40),
                                    at("grid-top-arrow", 44, 30), at("grid-tm-shadow", 1, 20)}) {
            EXPECT_NEAR(piece.red(), body.red(), 2);
            EXPECT_NEAR(piece.alpha(), body.alpha(), 2);
        }
        // Outside the panel the shadow fades out to nothing.
        EXPECT_LE(at("grid-tm", 1, 0).alpha(), 3);
        EXPECT_LE(at("grid-tl", 0, 0).alpha(), 3);
        // Beside the arrow's tip the pixel must be exactly transparent, with no allowance as at
        // the shadow's outer edge, while the point inside the arrow below must be nearly opaque.
        EXPECT_EQ(at("grid-top-arrow", 2, 2).alpha(), 0);
        EXPECT_GT(at("grid-top-arrow", 23, 12).alpha(), 200);
    }
}

TEST_F(GridImagesTest, ContactSheetOfTheShippedImages)
{
    const int columns = 6, cell = 150;
    // Rounds up so that a partly filled last row still gets its space: 41 names in 6 columns make
    // (41 + 5) / 6 = 7 rows.
    const int rowsCount = int((GridImageNames.size() + columns - 1) / columns);
    QImage sheet(columns * cell * 2, rowsCount * cell * 2, QImage::Format_ARGB32_Premultiplied);
    // With ratio 2 the painter works in points, so the cells below are 150 units wide while the
    // sheet holds 300 pixels for each.
    sheet.setDevicePixelRatio(2);
    sheet.fill(QColor(236, 236, 238));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < GridImageNames.size(); ++i) {
        // Names fill the sheet row by row: index 7 lands in column 1 of row 1, at (150, 150).
        const QRectF box((i % columns) * cell, (i / columns) * cell, cell, cell);
        const QString& name = GridImageNames[i];
        // Light images on the dark half, dark ones on the light half.
        painter.fillRect(QRectF(box.x() + 4, box.y() + 4, cell / 2.0 - 4, cell - 24), QColor(40, 44, 52));
        const QImage image = BundleImages::imageNamed(name, 2);
        QSizeF size = image.deviceIndependentSize();
        // A cell leaves 120 by 110 points for the picture. An image 240 points wide gets the
        // factor 0.5, and the 1.0 in the list keeps smaller ones from being stretched here.
        const double fit = std::min({1.0, (cell - 30) / size.width(), (cell - 40) / size.height()});
        // Images that fit and are narrower than 24 points are tripled to make them readable, so
        // one 16 points wide is drawn at 48; other fitting images keep their own size.
        size *= fit < 1 ? fit : (size.width() < 24 ? 3.0 : 1.0);
        painter.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2 + 8), size), image);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(box.x(), box.bottom() - 18, cell, 16), Qt::AlignCenter, name);
    }
    // The painter must let go of the sheet before the image is saved.
    painter.end();
    EXPECT_TRUE(sheet.save(screenshotPath(QStringLiteral("grid-images.png"))));
}

TEST_F(GridImagesTest, RenderTilesAndTaskRowsToAScreenshot)
{
    GridContentsScale::setProvider([] { return 2.0; });
    // A window of 6 columns of 64-point tiles: the grid layer starts 50 points below the top and
    // 35 in from the left.
    const QSizeF size(529, 480);
    // Layer coordinates in this tree have y growing upwards; the transform given to the renderer
    // near the end turns them round for the image.
    auto root = std::make_shared<Layer>();
    root->setFrame(QRectF(QPointF(0, 0), size));
    auto gridLayer = std::make_shared<Layer>();
    gridLayer->setFrame(QRectF(35, 180, 474, 250));
    root->addSublayer(gridLayer);

    const QVariantMap present{{QStringLiteral("path"), existingFolder()}};
    const QVariantMap missing{{QStringLiteral("path"), existingFolder() + QStringLiteral("/gone")}};
    // Just the "Shelf 2" tile, whose id is the base plus 2, reports itself locked.
    GridCellHooks::shared().isStashlineLocked = [](qint64 id) { return id == StashlineBaseActionId + 2; };
    std::vector<std::shared_ptr<ActionLayer>> tiles;
    const auto place = [&](const GridActionPtr& action, int column, int row) {
        auto tile = std::make_shared<ActionLayer>();
        // Tiles are 64 points with 15 between columns and 30 between rows. Row 0 sits at y 250 -
        // 30 - 64 = 156 and row 1, being lower on the screen, at 62.
        tile->setFrame(QRectF(column * 79.0, 250 - 30 - 64 - row * 94.0, 64, 64));
        tile->addLabel(action->name());
        if (action->type() == QLatin1String("Copy Files"))
            tile->addPlusIcon();
        tile->setIcon(action->icon());
        tile->setGridAction(action);
        gridLayer->addSublayer(tile);
        tile->addDeleteButton();
        tiles.push_back(tile);
        return tile;
    };
    auto addToGrid =
        gridAction(QStringLiteral("Add to Grid"), QString(), 3, AddToGridActionId, {}, QStringLiteral("Ctrl+A"));
    addToGrid->setIcon(BundleImages::imageNamed(QStringLiteral("grid-add"), 2));
    place(addToGrid, 0, 0)->addServicesKeyLabel();
    auto stash = gridAction(QStringLiteral("Stash Line"), StashlineActionType, 3, StashlineBaseActionId);
    stash->setIcon(BundleImages::imageNamed(QStringLiteral("stashline"), 2));
    place(stash, 1, 0);
    auto locked = gridAction(QStringLiteral("Shelf 2"), StashlineActionType, 3, StashlineBaseActionId + 2);
    locked->setIcon(BundleImages::imageNamed(QStringLiteral("stashline"), 2));
    place(locked, 2, 0)->startJiggle();

    // Returns the action it was given, so that setting the drawn icon can be nested inside the
    // call to place.
    const auto icon = [](const GridActionPtr& a, QColor top, QColor bottom, int mark) {
        a->setIcon(tileIcon(top, bottom, mark));
        return a;
    };
    const QColor blue(88, 160, 255), deepBlue(30, 90, 200), green(90, 210, 120), deepGreen(20, 130, 70);
    const QColor orange(255, 170, 70), deepOrange(215, 90, 30);
    place(icon(gridAction(QStringLiteral("Documents"), QStringLiteral("Move Files"), 1, 1, present, "D"), blue,
               deepBlue, 0),
          0, 1)
        ->addServicesKeyLabel();
    place(icon(gridAction(QStringLiteral("Old Projects"), QStringLiteral("Move Files"), 1, 2, missing), blue, deepBlue,
               0),
          1, 1);
    place(icon(gridAction(QStringLiteral("Backups"), QStringLiteral("Copy Files"), 1, 3, present), green, deepGreen, 0),
          2, 1);
    place(
        icon(gridAction(QStringLiteral("Pressed"), QStringLiteral("Move Files"), 1, 4, present), orange, deepOrange, 1),
        3, 1)
        ->setHighlighted(true);
    place(icon(gridAction(QStringLiteral("Disabled"), QStringLiteral("Move Files"), 1, 5, present), orange, deepOrange,
               2),
          4, 1)
        ->setDisabled(true);
    place(icon(gridAction(QStringLiteral("A Very Long Title For A Tile"), QStringLiteral("No Such Action"), 2, 6),
               green, deepGreen, 1),
          5, 1)
        ->startJiggle();

    // Three task rows in the area below the tiles.
    auto area = std::make_shared<Layer>();
    area->setFrame(QRectF(35, 20, 474, 0));
    root->addSublayer(area);
    // Keeps the area's top edge at 175 whatever the height: 90 points give y 85, and 85 + 90 is
    // 175 again. The rows thus grow downwards, 5 points below the grid layer. It is set before the
    // first task exists, so their heights reach it.
    TaskEngineHooks::shared().setProgressAreaHeight = [&](double height) {
        area->setFrame(QRectF(35, 175 - height, 474, height));
    };
    TaskStatusLayers::sharedTaskStatusLayers().setHostLayer(area);
    TaskStatusController& list = TaskStatusController::sharedTaskStatusController();
    const auto uploading = list.newTaskWithIcon(tileIcon(blue, deepBlue, 1));
    uploading->setStatusText(QStringLiteral("Uploading “holiday.jpg” to the server"));
    const auto copying = list.newTaskWithIcon(tileIcon(green, deepGreen, 0));
    copying->setStatusText(QStringLiteral("Copying 3 of 8 files"));
    // The three rows show different states: the upload is left as created, this one has a bar at
    // 40, and the last stands at 100.
    copying->setIndeterminate(false);
    copying->setProgress(40);
    const auto done = list.newTaskWithIcon(tileIcon(orange, deepOrange, 2));
    done->setStatusText(QStringLiteral("Converting"));
    done->setIndeterminate(false);
    done->setProgress(100);
    commit();
    // Moves the fake clock a moment past the commit, so the picture does not depend on how fast
    // the test runs.
    Scheduler::shared().advance(0.05);

    // The grid window's picture, two pixels per point through the painter's transform; it is
    // translucent, so it is then laid over a desktop colour.
    QImage window(qRound(size.width() * 2), qRound(size.height() * 2), QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    QPainter painter(&window);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.scale(2, 2);
    drawGridBackground(painter, size, size.width() - 60);
    // The toolbar row's buttons.
    const double toolbarY = 21;
    for (const auto& [name, x] : {std::pair{"stashline-toggle", 45.0}, std::pair{"toolbar-separator", 80.0},
                                  std::pair{"recently-shared", size.width() - 160}, std::pair{"dropdown", 390.0},
                                  std::pair{"gear", size.width() - 110}}) {
        const QImage image = BundleImages::imageNamed(QString::fromLatin1(name), 2);
        const QSizeF points = image.deviceIndependentSize();
        // Centres each image on y 29, whatever its height: one 16 points high starts at 21.
        painter.drawImage(QRectF(QPointF(x, toolbarY + 8 - points.height() / 2), points), image);
    }
    // Flips first and scales second: the grid layer's corner (35, 180) goes to (35, 300) and then
    // to pixel (70, 600).
    LayerRenderer::render(*root, painter, QTransform(1, 0, 0, -1, 0, size.height()) * QTransform::fromScale(2, 2));
    painter.end();
    QImage shot(window.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(QColor(150, 162, 176));
    // The painter is a temporary that ends with this statement, so the picture is finished before
    // it is saved.
    QPainter(&shot).drawImage(0, 0, window);
    const QString path = screenshotPath(QStringLiteral("cells.png"));
    EXPECT_TRUE(shot.save(path));
    EXPECT_TRUE(QFileInfo(path).size() > 0);

    // The rows show where the area says: the first one at its top.
    const auto first = TaskStatusLayers::sharedTaskStatusLayers().layerForTask(uploading.get());
    ASSERT_TRUE(first);
    // With y growing upwards, QRectF's bottom(), which is y plus height, is the row's upper edge,
    // so this says that it touches the top of the area.
    EXPECT_EQ(first->frame().bottom(), area->bounds().height());

    for (const auto& row : list.taskStatuses())
        row->finishWithFade(false);
    // Lets the work that ends the rows run while the area and the hook are still in place.
    Scheduler::shared().advance(1);
    TaskStatusLayers::sharedTaskStatusLayers().setHostLayer(nullptr);
    // The height hook holds the local area by reference, so it has to go before the test returns.
    TaskEngineHooks::shared() = TaskEngineHooks();
}
