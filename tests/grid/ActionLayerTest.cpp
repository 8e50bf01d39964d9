/*
 * Tests a grid tile as a layer: the placing of its label, badges and delete button, its drawing,
 * its animations, its deletion and its drag image. The tests build tiles through Grid, set the
 * surrounding program's state through the shared GridCellHooks, GridHooks and UserDefaults, then
 * compare frames, rendered pixels or presentation values. Time is stepped with the shared
 * Scheduler instead of waiting. Layer coordinates grow upwards and image rows grow downwards, so a
 * position often has to be flipped between the two. Hooks that refer to a test's local variables
 * must not be called after that test.
 */
#include "ActionLayer.h"
#include "CALayerButton.h"
#include "CALayerServicesKeyLabel.h"
#include "CellsTestSupport.h"
#include "DirectoryLocations.h"
#include "GridHooks.h"
#include "LayerRenderer.h"
#include "PlusIconLayer.h"
#include "PoofEffect.h"
#include "SpecialGridActions.h"
#include "TextLayer.h"
#include "UserDefaults.h"
#include "WindowLevel.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// In the grid layer's coordinates. With that layer's origin at (35, 52), the tile lies at (55, 92)
// in the main layer.
constexpr QRectF TileFrame(20, 40, 64, 64);

// The grid's main layer holding the grid layer, which holds the tiles.
struct Grid {
    LayerPtr main = std::make_shared<Layer>();
    LayerPtr gridLayer = std::make_shared<Layer>();

    Grid()
    {
        main->setFrame(QRectF(0, 0, 400, 300));
        gridLayer->setFrame(QRectF(35, 52, 320, 198));
        main->addSublayer(gridLayer);
    }

    // A tile as the grid layout makes it.
    std::shared_ptr<ActionLayer> addTile(const GridActionPtr& action, const QRectF& frame = TileFrame)
    {
        // The icon and name are taken from the action at this moment, so a test that wants another
        // icon must set it on the action before calling addTile.
        auto tile = std::make_shared<ActionLayer>();
        tile->setFrame(frame);
        tile->addLabel(action->name());
        // The plus badge goes by the action's type, so tests that need one use "Copy Files".
        if (action->type() == QLatin1String("Copy Files"))
            tile->addPlusIcon();
        tile->setIcon(action->icon());
        tile->setName(QString::number(action->aId()));
        tile->setGridAction(action);
        gridLayer->addSublayer(tile);
        tile->addDeleteButton();
        // Frames of the sublayers are settled by layout; without it a test would read them before
        // they are placed.
        main->layoutIfNeeded();
        return tile;
    }
};

QImage render(ActionLayer& tile)
{
    // The image is as large as the tile's bounds. The label lies below them and is not in it, and
    // pixel (0, 0) is the tile's top left.
    tile.layoutIfNeeded();
    return LayerRenderer::renderToImage(tile, tile.bounds().size());
}

double degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}
} // namespace

// Adds nothing to CellsTest but a suite name of its own for these tests.
class ActionLayerTest : public CellsTest {};

// The labels' height is measured once for the desktop's font and kept in the cache folder with the
// font's description, so that a later start lays out its tiles without loading a font; what was kept
// for another font, or is out of bounds, is not taken.
TEST_F(ActionLayerTest, LabelHeightIsKeptWithTheFontItWasMeasuredFor)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                         QStringLiteral("/Quorvane 3/Label Height");
    // Nothing has been measured yet, so nothing may be stored; this also shows that the test
    // starts with a clean cache folder.
    EXPECT_FALSE(ActionLayer::storedLabelHeight());

    Grid grid;
    const auto tile = grid.addTile(gridAction(QStringLiteral("Documents"), QStringLiteral("Copy Files"), 1, 7,
                                              {{QStringLiteral("path"), existingFolder()}}));
    // Two lines, rounded up and held between 20 and 28: a line of 12.3 gives 24.6 and so 25, one
    // of 9 gives 20 instead of 18, and one of 15 gives 28 instead of 30.
    const double measured = std::clamp(std::ceil(2 * tile->labelLayer()->lineHeight()), 20.0, 28.0);
    EXPECT_EQ(ActionLayer::labelHeight(), measured);
    const QByteArray font = tile->labelLayer()->drawingFont().key().toUtf8();
    {
        QFile stored(path);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        // The file holds two lines, the font's key and the height. The key is what ties the height
        // to the font.
        EXPECT_EQ(stored.readAll(), font + '\n' + QByteArray::number(measured) + '\n');
    }
    EXPECT_EQ(ActionLayer::storedLabelHeight(), measured);

    // The file closes when the lambda returns, so the text is on disk before storedLabelHeight
    // reads it. A short write counts as a failure.
    const auto keep = [&](const QByteArray& text) {
        QFile stored(path);
        return stored.open(QIODevice::WriteOnly | QIODevice::Truncate) && stored.write(text) == text.size();
    };
    // The file is read anew on each call: the same process sees this 24 and then, below, refuses
    // the entry of another font.
    ASSERT_TRUE(keep(font + "\n24\n"));
    EXPECT_EQ(ActionLayer::storedLabelHeight(), 24.0);
    ASSERT_TRUE(keep("Another Font,11,-1,5,500,0,0,0,0,0\n24\n"));
    EXPECT_FALSE(ActionLayer::storedLabelHeight());
    // 19 and 29 lie just outside the allowed 20 to 28; "high" is no number at all.
    for (const QByteArray& height : {QByteArray("19"), QByteArray("29"), QByteArray("high")}) {
        ASSERT_TRUE(keep(font + '\n' + height + '\n'));
        EXPECT_FALSE(ActionLayer::storedLabelHeight()) << height.constData();
    }
}

TEST_F(ActionLayerTest, TileHasItsLabelPlusBadgeAndHiddenDeleteButtonAroundIt)
{
    Grid grid;
    const auto tile = grid.addTile(gridAction(QStringLiteral("Documents"), QStringLiteral("Copy Files"), 1, 7,
                                              {{QStringLiteral("path"), existingFolder()}}));
    EXPECT_EQ(tile->name(), QStringLiteral("7"));
    EXPECT_EQ(tile->description(), QStringLiteral("ActionLayer: Documents"));

    // The label: under the tile, centred, as wide as its column less the gap between names, and as
    // high as two lines (20 points at least).
    ASSERT_TRUE(tile->labelLayer());
    const double labelHeight = std::clamp(std::ceil(2 * tile->labelLayer()->lineHeight()), 20.0, 28.0);
    // The label is 9 points wider than the tile, 4.5 on either side, so its middle is at -4.5 + 73
    // / 2 = 32, the tile's own. Its top edge touches the tile's bottom at 0.
    EXPECT_EQ(tile->labelLayer()->frame(), QRectF(-4.5, -labelHeight, 73, labelHeight));
    EXPECT_EQ(tile->labelLayer()->maximumLineCount(), 2);
    EXPECT_EQ(tile->labelLayer()->string(), QStringLiteral("Documents"));

    // The plus badge covers the tile widened by 5 points; its image sits near the bottom right.
    ASSERT_TRUE(tile->plusIconLayer());
    // The widening is sideways only: 64 + 2 x 5 = 74, while the height stays 64.
    EXPECT_EQ(tile->plusIconLayer()->frame(), QRectF(-5, 0, 74, 64));
    // The badge does not simply scale with the tile. It ends 2 points short of the right edge at
    // the small size (56 + 16 = 72 of 74) and exactly on it at the large one (109 + 29 = 138).
    EXPECT_EQ(PlusIconLayer::plusRect(74, 64), QRectF(56, 2, 16, 16));
    EXPECT_EQ(PlusIconLayer::plusRect(138, 128), QRectF(109, 3, 29, 29));

    // The delete button overhangs the top-left corner, hidden until edit mode, above the tile.
    const auto button = tile->deleteButton();
    ASSERT_TRUE(button);
    // From 44 to 64 upwards, the button is flush with the tile's top and sticks out by 5 points on
    // the left.
    EXPECT_EQ(button->frame(), QRectF(-5, 44, 20, 20));
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(button->zPosition(), 1);
    EXPECT_FALSE(button->icon().isNull());
}

TEST_F(ActionLayerTest, ServicesKeyBadgeSizeAndPlacementFollowTheIconSizeAndTheDefaults)
{
    // For 64 points a badge is ceil(18.29) = 19 square, for 128 it is ceil(36.57) = 37. Positions
    // 1 to 4 are top left, top right, bottom left and bottom right, with the far corners at 64 -
    // 19 - 5 = 40. Position 0, an unknown 5 and an unset default centre it at (64 - 19) / 2 =
    // 22.5. Special tiles ignore the position: 32 wide, so x is 16, and 2 points above the centre.
    struct Case {
        QVariant position;
        qint64 id;
        QString key;
        qint64 iconSize;
        QRectF frame;
    };
    // Ordinary badges are ceil(n / 3.5) square, special ones n / 2 wide; corners are 5 points in.
    const Case cases[] = {
        {1, 7, QStringLiteral("D"), 64, QRectF(5, 40, 19, 19)},
        {2, 7, QStringLiteral("D"), 64, QRectF(40, 40, 19, 19)},
        {3, 7, QStringLiteral("D"), 64, QRectF(5, 5, 19, 19)},
        {4, 7, QStringLiteral("D"), 64, QRectF(40, 5, 19, 19)},
        {0, 7, QStringLiteral("D"), 64, QRectF(22.5, 22.5, 19, 19)},
        {5, 7, QStringLiteral("D"), 64, QRectF(22.5, 22.5, 19, 19)},
        {QVariant(), 7, QStringLiteral("D"), 64, QRectF(22.5, 22.5, 19, 19)},
        {3, AddToGridActionId, QStringLiteral("A"), 64, QRectF(16, 24.5, 32, 19)},
        {1, StashlineBaseActionId, QStringLiteral("S"), 64, QRectF(16, 24.5, 32, 19)},
        {0, 7, QStringLiteral("D"), 128, QRectF(45.5, 45.5, 37, 37)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("position %1, id %2, icon size %3")
                         .arg(c.position.toString())
                         .arg(c.id)
                         .arg(c.iconSize)
                         .toStdString());
        // An invalid position stands for no stored default. The key must be removed then, or the
        // value of the row before would still apply.
        if (c.position.isValid())
            UserDefaults::standard().setObject(c.position, CALayerServicesKeyLabel::PositionDefaultsKey);
        else
            UserDefaults::standard().removeObjectForKey(CALayerServicesKeyLabel::PositionDefaultsKey);
        // Refers to this round's case, so it must be replaced before the loop variable goes; the
        // next round does so, and the code after the loop does it for the last one.
        GridCellHooks::shared().iconSize = [&c] { return c.iconSize; };
        Grid grid;
        // All rows use the special category, the ordinary id 7 included, so the wide badge is
        // shown to depend on the id and not on the category.
        const auto tile =
            grid.addTile(gridAction(QStringLiteral("Tile"), QString(), SpecialCategoryId, c.id, {}, c.key),
                         QRectF(0, 0, double(c.iconSize), double(c.iconSize)));
        tile->addServicesKeyLabel();
        tile->layoutIfNeeded();
        const auto badge = tile->servicesKeyLabelLayer();
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->frame(), c.frame);
        // The badge lays out its own text, apart from the tile's layout that placed the badge.
        badge->layoutIfNeeded();
        ASSERT_TRUE(badge->textLayer());
        EXPECT_EQ(badge->textLayer()->string(), c.key);
        // The font size equals the badge's height, so it grows with the tile.
        EXPECT_EQ(badge->textLayer()->fontSize(), c.frame.height());
        EXPECT_EQ(badge->textLayer()->frame().center(), QRectF(QPointF(0, 0), c.frame.size()).center());
        // Clicks on the badge reach the tile.
        EXPECT_EQ(grid.main->hitTest(grid.main->convertPointFromLayer(tile->bounds().center(), tile.get())), tile);
    }

    // A special tile's key as the keyboard names it widens its badge, which stays centred in the tile.
    UserDefaults::standard().removeObjectForKey(CALayerServicesKeyLabel::PositionDefaultsKey);
    GridCellHooks::shared().iconSize = [] { return 64; };
    for (const qint64 id : {AddToGridActionId, StashlineBaseActionId}) {
        Grid grid;
        // A longer text than the single letters above, so that the 32 points used there need not
        // be enough.
        const QString key = id == AddToGridActionId ? QStringLiteral("Ctrl+A") : QStringLiteral("Ctrl+D");
        const auto tile = grid.addTile(gridAction(QStringLiteral("Tile"), QString(), SpecialCategoryId, id, {}, key),
                                       QRectF(0, 0, 64, 64));
        tile->addServicesKeyLabel();
        tile->layoutIfNeeded();
        const auto badge = tile->servicesKeyLabelLayer();
        ASSERT_TRUE(badge);
        badge->layoutIfNeeded();
        ASSERT_TRUE(badge->textLayer());
        // 3780 dots per metre are 96 dots per inch (3780 x 0.0254), so the text is measured the
        // same whatever screen the test runs on.
        QImage measuring(1, 1, QImage::Format_ARGB32_Premultiplied);
        measuring.setDotsPerMeterX(3780);
        measuring.setDotsPerMeterY(3780);
        const double advance = QFontMetricsF(badge->textLayer()->drawingFont(), &measuring)
                                   .horizontalAdvance(badge->textLayer()->string());
        // The badge must hold the whole text without growing past the tile. Its centre stays at
        // (32, 34): 24.5 + 19 / 2 = 34, the same height as for a single letter.
        EXPECT_GE(badge->frame().width(), advance);
        EXPECT_LE(badge->frame().width(), 64.0);
        EXPECT_EQ(badge->frame().center(), QPointF(32, 34));
    }
}

TEST_F(ActionLayerTest, NoBadgeWithoutAServicesKeyAndANewBadgeReplacesTheOld)
{
    Grid grid;
    // This action has no services key, so asking for a badge must be harmless and add none.
    const auto keyless = grid.addTile(gridAction(QStringLiteral("A"), QStringLiteral("Move Files"), 1, 1));
    keyless->addServicesKeyLabel();
    EXPECT_FALSE(keyless->servicesKeyLabelLayer());

    const auto tile = grid.addTile(gridAction(QStringLiteral("B"), QStringLiteral("Move Files"), 1, 2, {}, "B"));
    tile->addServicesKeyLabel();
    const auto first = tile->servicesKeyLabelLayer();
    tile->addServicesKeyLabel();
    EXPECT_NE(tile->servicesKeyLabelLayer(), first);
    // The replaced badge has left the tile when the second call returns, with no time stepped. If
    // it lingered, two badges would be drawn over each other.
    EXPECT_EQ(first->superlayer(), nullptr);
    EXPECT_EQ(tile->servicesKeyLabelLayer()->superlayer(), tile.get());
}

TEST_F(ActionLayerTest, QuestionMarkShowsForTilesThatCannotRun)
{
    // An action whose header lacks required fields is found but fails validation.
    QFile broken(DirectoryLocations::userActionsDirectory() + QStringLiteral("/Broken.quorvane"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The header has a name and nothing else, so the file is recognised as an action but lacks
    // other required fields.
    broken.write("#!/usr/bin/env ruby\n# Quorvane Action Info\n# Name: Broken\n\nputs 1\n");
    broken.close();

    const QVariantMap present{{QStringLiteral("path"), existingFolder()}};
    const QVariantMap missing{{QStringLiteral("path"), existingFolder() + QStringLiteral("/no-such-folder")}};
    struct Case {
        const char* what;
        GridActionPtr action;
        bool questionMark;
    };
    // Its folder exists, so the flag alone can bring up the question mark.
    auto flagged = gridAction(QStringLiteral("Flagged"), QStringLiteral("Move Files"), 1, 5, present);
    flagged->setShowQuestionMark(true);
    // The special tile has no action type, so there is nothing to be missing and no question mark,
    // unlike the tile that names an action which is not installed.
    const Case cases[] = {
        {"folder present", gridAction(QStringLiteral("Docs"), QStringLiteral("Move Files"), 1, 1, present), false},
        {"folder missing", gridAction(QStringLiteral("Docs"), QStringLiteral("Move Files"), 1, 2, missing), true},
        {"action not installed", gridAction(QStringLiteral("Gone"), QStringLiteral("No Such Action"), 2, 3), true},
        {"special tile without action", gridAction(QStringLiteral("Add to Grid"), QString(), 3, AddToGridActionId),
         false},
        {"invalid metadata", gridAction(QStringLiteral("Broken"), QStringLiteral("Broken"), 2, 4), true},
        {"flagged by its grid action", flagged, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Grid grid;
        const auto tile = grid.addTile(c.action);
        EXPECT_EQ(tile->shouldDrawQuestionMark(), c.questionMark);

        const QImage image = render(*tile);
        // Outside the middle square only the icon shows: whole, or at 15 % over the question mark.
        const QColor corner = image.pixelColor(2, 2);
        // 15 % of 255 is about 38. The pixel at (2, 2) lies outside the middle square, which runs
        // from 16 to 48.
        EXPECT_NEAR(corner.alpha(), c.questionMark ? 38 : 255, 3);
        // The question mark fills the middle square (32 points at (16, 16)); its dark disc shows there.
        const QColor middle = image.pixelColor(26, 38);
        // The icon's red is 220, so a value under 110 can only come from the dark disc.
        if (c.questionMark)
            EXPECT_LT(middle.red(), 110);
        else
            EXPECT_EQ(middle.rgb(), QColor(220, 40, 40).rgb());
    }
}

TEST_F(ActionLayerTest, LockedStashLineShelvesShowTheLockOverTheirIcon)
{
    qint64 lockedId = StashlineBaseActionId + 2;
    // Answers by id alone, whatever the tile's type.
    GridCellHooks::shared().isStashlineLocked = [&](qint64 id) { return id == lockedId; };
    Grid grid;
    const auto locked =
        grid.addTile(gridAction(QStringLiteral("Shelf 2"), StashlineActionType, 3, StashlineBaseActionId + 2));
    const auto open =
        grid.addTile(gridAction(QStringLiteral("Shelf 1"), StashlineActionType, 3, StashlineBaseActionId + 1));
    // An ordinary action with the locked id: it gets no lock, so the tile has to check its type as
    // well as ask the hook.
    const auto other = grid.addTile(gridAction(QStringLiteral("Docs"), QStringLiteral("Move Files"), 1, lockedId));
    EXPECT_TRUE(locked->shouldDrawLockIcon());
    EXPECT_FALSE(open->shouldDrawLockIcon());
    EXPECT_FALSE(other->shouldDrawLockIcon());

    // The lock's white body covers the middle of the icon; the icon stays whole around it.
    const QImage lockedImage = render(*locked);
    const QColor body = lockedImage.pixelColor(28, 38);
    // The icon's green is 40, so a green above 200 proves that the white lock is drawn here and
    // not the icon.
    EXPECT_GT(body.red(), 200);
    EXPECT_GT(body.green(), 200);
    EXPECT_EQ(lockedImage.pixelColor(2, 2).rgba(), QColor(220, 40, 40).rgba());
    EXPECT_EQ(render(*open).pixelColor(28, 38).rgba(), QColor(220, 40, 40).rgba());
}

TEST_F(ActionLayerTest, HighlightDarkensOnlyTheDrawnPixelsOfTileAndPlusBadge)
{
    Grid grid;
    auto action = gridAction(QStringLiteral("Copy"), QStringLiteral("Copy Files"), 1, 1,
                             {{QStringLiteral("path"), existingFolder()}});
    // The left half is opaque and the right half transparent, which shows whether darkening keeps
    // to the drawn pixels or fills the whole square. It is set on the action before addTile, which
    // copies it to the tile.
    QImage half(64, 64, QImage::Format_ARGB32_Premultiplied);
    half.fill(Qt::transparent);
    QPainter(&half).fillRect(0, 0, 32, 64, QColor(220, 40, 40));
    action->setIcon(half);
    const auto tile = grid.addTile(action);

    tile->setHighlighted(true);
    EXPECT_TRUE(tile->highlighted());
    EXPECT_TRUE(tile->plusIconLayer()->highlighted());
    // The tile's own flag replaces the filter highlight of other layers.
    EXPECT_FALSE(tile->filters().has_value());
    const QImage image = render(*tile);
    // 121 is 55 % of the icon's 220. The opaque half keeps its full alpha, and the transparent
    // half must stay at 0.
    EXPECT_NEAR(image.pixelColor(10, 10).red(), 121, 2);
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 255);
    EXPECT_EQ(image.pixelColor(50, 10).alpha(), 0);

    // The badge draws into contents of its own, which are brought up to date here before they are
    // read.
    tile->plusIconLayer()->displayIfNeeded();
    const QImage plus = tile->plusIconLayer()->contents();
    // The plus image's white cross is darkened too (badge layer x 56 + 8, y 2 + 8 from the bottom).
    const QColor cross = plus.pixelColor(64, 64 - 10);
    EXPECT_LT(cross.red(), 160);
    EXPECT_GT(cross.alpha(), 200);

    // The icon comes back unchanged, so the darkening is applied while drawing and not to the
    // stored image.
    tile->setHighlighted(false);
    EXPECT_EQ(render(*tile).pixelColor(10, 10).rgb(), QColor(220, 40, 40).rgb());
}

TEST_F(ActionLayerTest, DisabledTilesFadeToFifteenPercentWithoutAnimation)
{
    Grid grid;
    const auto tile = grid.addTile(gridAction(QStringLiteral("A"), QStringLiteral("Move Files"), 1, 1));
    // Committed before the change, as in the tests where changes do animate, so a missing
    // animation here is due to the tile itself.
    commit();
    tile->setDisabled(true);
    EXPECT_TRUE(tile->disabled());
    EXPECT_DOUBLE_EQ(tile->opacity(), 0.15);
    // The presentation value has arrived without any time being stepped, so there is no fade on
    // the way.
    EXPECT_DOUBLE_EQ(tile->presentationOpacity(), 0.15);
    tile->setDisabled(false);
    EXPECT_DOUBLE_EQ(tile->opacity(), 1.0);
    EXPECT_TRUE(tile->animationKeys().isEmpty());
}

TEST_F(ActionLayerTest, EditModeJiggleWobblesNeighboursInOppositeDirections)
{
    Grid grid;
    const auto first = grid.addTile(gridAction(QStringLiteral("A"), QStringLiteral("Move Files"), 1, 1));
    const auto second = grid.addTile(gridAction(QStringLiteral("B"), QStringLiteral("Move Files"), 1, 2));
    commit();
    first->startJiggle();
    second->startJiggle();
    EXPECT_FALSE(first->deleteButton()->isHidden());

    for (const auto& tile : {first, second}) {
        const LayerAnimation* rotation = tile->animationForKey(ActionLayer::RotationJiggleKey);
        ASSERT_TRUE(rotation);
        EXPECT_EQ(rotation->keyPath, QStringLiteral("transform.rotation"));
        EXPECT_DOUBLE_EQ(rotation->duration, 0.1);
        // Additive means the swing is added to the tile's own transform, which can stay untouched;
        // autoreverse and no end keep it going back and forth.
        EXPECT_TRUE(rotation->additive && rotation->autoreverses && rotation->isEndless());
        // The angle varies from tile to tile within 5 % of 1.5 degrees: 1.5 x 0.95 = 1.425 and 1.5
        // x 1.05 = 1.575.
        const double angle = degrees(rotation->toValue.toDouble());
        EXPECT_GE(angle, 1.425 - 1e-6);
        EXPECT_LE(angle, 1.575 + 1e-6);
        // The swing runs from minus to plus the same angle, so the tile stays upright on average.
        EXPECT_DOUBLE_EQ(rotation->fromValue.toDouble(), -rotation->toValue.toDouble());
        // An offset of up to one duration lets tiles start at different points of the swing, so
        // that they need not move in step.
        EXPECT_GE(rotation->timeOffset, 0);
        EXPECT_LT(rotation->timeOffset, 0.1);
        const LayerAnimation* position = tile->animationForKey(ActionLayer::PositionJiggleKey);
        ASSERT_TRUE(position);
        EXPECT_TRUE(position->additive && position->autoreverses && position->isEndless());
    }
    const QPointF a = first->animationForKey(ActionLayer::PositionJiggleKey)->fromValue.toPointF();
    const QPointF b = second->animationForKey(ActionLayer::PositionJiggleKey)->fromValue.toPointF();
    EXPECT_EQ(std::abs(a.x()), 0.5);
    // Opposite offsets of half a point make two neighbours move against each other.
    EXPECT_EQ(a, -b);

    // The tiles turn back and forth about their place; the model stays still.
    const double limit = first->animationForKey(ActionLayer::RotationJiggleKey)->toValue.toDouble();
    QSet<double> angles;
    for (int step = 0; step < 12; ++step) {
        // Twelve steps of 0.0173 seconds make 0.2076, just over one full swing of 2 x 0.1. The
        // step does not divide the swing evenly, so the samples fall on different angles.
        Scheduler::shared().advance(0.0173);
        const double angle = first->presentationTransform().rotation;
        EXPECT_LE(std::abs(angle), limit + 1e-9);
        // Rounded to millionths of a radian, so that floating point noise does not count as a new
        // angle.
        angles.insert(std::round(angle * 1e6));
        EXPECT_LE(std::abs(first->presentationPosition().x() - first->position().x()), 0.5 + 1e-9);
    }
    // More than six different angles show a steady turn; jumping between the two ends would give
    // two.
    EXPECT_GT(angles.size(), 6);
    EXPECT_EQ(first->transform(), LayerTransform::identity());
    // Still running after a minute, hundreds of swings later: only stopJiggle ends it.
    Scheduler::shared().advance(60);
    EXPECT_TRUE(first->animationForKey(ActionLayer::RotationJiggleKey));

    first->stopJiggle();
    EXPECT_TRUE(first->animationKeys().isEmpty());
    EXPECT_TRUE(first->deleteButton()->isHidden());
}

TEST_F(ActionLayerTest, SpecialTilesShelvesAndDisabledJiggleShowDeleteButtonsButNeverMove)
{
    Grid grid;
    const auto addToGrid = grid.addTile(gridAction(QStringLiteral("Add to Grid"), QString(), 3, AddToGridActionId));
    const auto shelf =
        grid.addTile(gridAction(QStringLiteral("Shelf"), StashlineActionType, 3, StashlineBaseActionId + 1));
    // Built by hand without addDeleteButton, so startJiggle also has to work on a tile that was
    // given no button.
    auto emptyShelf = std::make_shared<ActionLayer>();
    emptyShelf->setGridAction(gridAction(QStringLiteral("Stash Line"), StashlineActionType, 3, StashlineBaseActionId));
    grid.gridLayer->addSublayer(emptyShelf);
    for (const auto& tile : {addToGrid, shelf, emptyShelf}) {
        tile->startJiggle();
        EXPECT_TRUE(tile->animationKeys().isEmpty());
    }
    EXPECT_FALSE(shelf->deleteButton()->isHidden());

    // The preference turns off the movement for ordinary tiles but not edit mode itself, so the
    // delete button still appears.
    UserDefaults::standard().setBool(true, ActionLayer::JiggleDisabledDefaultsKey);
    const auto tile = grid.addTile(gridAction(QStringLiteral("A"), QStringLiteral("Move Files"), 1, 1));
    tile->startJiggle();
    EXPECT_TRUE(tile->animationKeys().isEmpty());
    EXPECT_FALSE(tile->deleteButton()->isHidden());
}

TEST_F(ActionLayerTest, NewTilesGrowAndFadeInOverAQuarterSecond)
{
    Grid grid;
    const auto tile = grid.addTile(gridAction(QStringLiteral("A"), QStringLiteral("Move Files"), 1, 1));
    commit();
    tile->showWithAnimation();
    // The tile starts at a hundredth of its size, not at zero, and fully transparent.
    EXPECT_NEAR(tile->presentationTransform().scaleX, 0.01, 1e-9);
    EXPECT_NEAR(tile->presentationOpacity(), 0, 1e-9);
    Scheduler::shared().advance(0.125);
    // Half of the quarter second has passed, so the scale is midway: (0.01 + 1) / 2 = 0.505.
    EXPECT_NEAR(tile->presentationTransform().scaleY, 0.505, 0.01);
    EXPECT_NEAR(tile->presentationOpacity(), 0.5, 0.01);
    // 0.125 + 0.13 = 0.255 seconds, just past the end, so the animations must have removed
    // themselves and left the tile's own values showing.
    Scheduler::shared().advance(0.13);
    EXPECT_TRUE(tile->animationKeys().isEmpty());
    EXPECT_EQ(tile->presentationTransform(), LayerTransform::identity());
    EXPECT_DOUBLE_EQ(tile->presentationOpacity(), 1.0);
}

TEST_F(ActionLayerTest, TilesAnimateChangesOnlyWhileReorderingOrTogglingAndBadgesFadeOutsideEditMode)
{
    bool reorder = false, toggle = false, editMode = false, slider = false;
    GridCellHooks& hooks = GridCellHooks::shared();
    // The hooks refer to the local flags, so each row only has to set the flags and need not
    // install the hooks again.
    hooks.reorderMode = [&] { return reorder; };
    hooks.isAnimatingSpecialActionsToggle = [&] { return toggle; };
    hooks.inGridEditMode = [&] { return editMode; };
    hooks.resizingFromSlider = [&] { return slider; };
    struct Case {
        const char* what;
        bool reorder, toggle, editMode, slider;
        bool moveAnimates, badgeFades;
    };
    // A move animates when reordering or toggling is on, whatever the other flags say. A badge
    // fades except in edit mode without reordering or while the slider resizes; reordering brings
    // the fade back even in edit mode.
    const Case cases[] = {
        {"idle", false, false, false, false, false, true},
        {"reordering", true, false, false, false, true, true},
        {"toggling the special section", false, true, false, false, true, true},
        {"edit mode", false, false, true, false, false, false},
        {"reordering in edit mode", true, false, true, false, true, true},
        {"resizing from the slider", false, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reorder = c.reorder;
        toggle = c.toggle;
        editMode = c.editMode;
        slider = c.slider;
        Grid grid;
        const auto tile = grid.addTile(gridAction(QStringLiteral("A"), QStringLiteral("Move Files"), 1, 1, {}, "A"));
        tile->addServicesKeyLabel();
        const auto badge = tile->servicesKeyLabelLayer();
        // Settles the new tile first, so that the frame change below is the only one that could
        // animate.
        commit();

        tile->setFrame(TileFrame.translated(79, 0));
        EXPECT_EQ(!tile->animationKeys().isEmpty(), c.moveAnimates);

        tile->removeServicesKeyLabel();
        // The tile lets go of its badge at once, even when the badge still fades inside it; badge
        // keeps a hold on the old layer for the checks below.
        EXPECT_FALSE(tile->servicesKeyLabelLayer());
        EXPECT_FALSE(tile->isRemovingServicesKeyLayer());
        if (c.badgeFades) {
            // Midway through the fade the badge is still in the tile and partly visible. After 0.2
            // + 0.21 = 0.41 seconds it must be detached.
            Scheduler::shared().advance(0.2);
            EXPECT_EQ(badge->superlayer(), tile.get());
            EXPECT_GT(badge->presentationOpacity(), 0.02);
            EXPECT_LT(badge->presentationOpacity(), 0.78);
            Scheduler::shared().advance(0.21);
        }
        // Reached without stepping time in the rows that do not fade, so there the badge must go
        // immediately.
        EXPECT_EQ(badge->superlayer(), nullptr);
        // Lets a running move end before the next row changes the flags.
        Scheduler::shared().advance(1);
    }
}

TEST_F(ActionLayerTest, DeleteButtonPoofsTheTileOnceThenRemovesItsGridAction)
{
    std::vector<std::pair<QPointF, QSizeF>> poofs;
    bool deletionInProgress = false;
    int menusDisabled = 0;
    std::vector<qint64> removedShelves;
    GridCellHooks& hooks = GridCellHooks::shared();
    hooks.showPoof = [&](const QPointF& centre, const QSizeF& size) { poofs.emplace_back(centre, size); };
    hooks.isActionDeletionInProgress = [&] { return deletionInProgress; };
    hooks.setActionDeletionInProgress = [&](bool on) { deletionInProgress = on; };
    hooks.setActionMenusDisabled = [&](bool disabled) { menusDisabled += disabled ? 1 : 0; };
    // A window at (100, 50) on the screen, 300 points high.
    hooks.mainLayerRectToScreen = [](const QRectF& r) -> std::optional<QRectF> {
        // Turns the upward y of layers into the downward y of the screen: the tile at y 92 and 64
        // high gives 50 + 300 - 92 - 64 = 194.
        return QRectF(100 + r.x(), 50 + 300 - r.y() - r.height(), r.width(), r.height());
    };
    GridHooks::shared().removeStashlineItems = [&](qint64 id, bool) { removedShelves.push_back(id); };

    Grid grid;
    const qint64 id = StashlineBaseActionId + 1;
    const auto tile = grid.addTile(gridAction(QStringLiteral("Shelf"), StashlineActionType, 3, id));
    tile->startJiggle();
    tile->deleteButton()->performAction();
    EXPECT_TRUE(tile->isHidden());
    EXPECT_TRUE(deletionInProgress);
    // A second click while the deletion runs must do nothing; the single poof counted below proves
    // it.
    tile->deleteButton()->performAction();

    // Stepping by zero runs what the click put off until later, the poof among it.
    Scheduler::shared().advance(0);
    ASSERT_EQ(poofs.size(), 1u);
    // The tile lies at (55, 92) in the main layer: on the screen from (155, 194), 64 x 64.
    EXPECT_EQ(poofs[0].first, QPointF(155 + 32, 194 + 32 + 2));
    // The poof gets the tile's own size, and its centre above is 2 points lower on the screen than
    // the tile's middle.
    EXPECT_EQ(poofs[0].second, QSizeF(64, 64));
    EXPECT_EQ(menusDisabled, 1);
    // The grid action goes half a second after the poof: not yet at 0.49, but at 0.51. Removing it
    // at once would cut the effect short.
    Scheduler::shared().advance(0.49);
    EXPECT_TRUE(removedShelves.empty());
    Scheduler::shared().advance(0.02);
    EXPECT_EQ(removedShelves, std::vector<qint64>{id});

    // A second tile waits for the first deletion to end (the rebuild clears the flag).
    const auto other = grid.addTile(gridAction(QStringLiteral("Other"), StashlineActionType, 3, id + 1));
    other->deleteButton()->performAction();
    // Nothing in this test clears the flag, so the deletion still counts as running and the click
    // must leave the tile visible.
    EXPECT_FALSE(other->isHidden());
    // The shared hook refers to removedShelves, which ends with this test, so it must not be left
    // installed.
    GridHooks::shared() = GridHooks();
}

TEST_F(ActionLayerTest, TileOutOfTheGridIsShownAgainInsteadOfDeleted)
{
    std::vector<qint64> removedShelves;
    GridHooks::shared().removeStashlineItems = [&](qint64 id, bool) { removedShelves.push_back(id); };
    int poofs = 0;
    GridCellHooks::shared().showPoof = [&](const QPointF&, const QSizeF&) { ++poofs; };

    Grid grid;
    const auto tile =
        grid.addTile(gridAction(QStringLiteral("Shelf"), StashlineActionType, 3, StashlineBaseActionId + 1));
    // The tile is taken out of the grid after the deletion is asked for but before any time is
    // stepped, so the later step finds it without a superlayer. It must then give up: no poof, no
    // removed shelf, and a tile that can be seen if it is used again.
    tile->remove();
    tile->removeFromSuperlayer();
    Scheduler::shared().advance(1);
    EXPECT_FALSE(tile->isHidden());
    EXPECT_EQ(poofs, 0);
    EXPECT_TRUE(removedShelves.empty());
    GridHooks::shared() = GridHooks();
}

TEST_F(ActionLayerTest, DragImageHoldsTheTileAndTheTopOfItsLabel)
{
    Grid grid;
    const auto tile = grid.addTile(gridAction(QStringLiteral("A"), QStringLiteral("Move Files"), 1, 1,
                                              {{QStringLiteral("path"), existingFolder()}}));
    const QImage plain = tile->dragImageWithHighlight(false);
    const QImage dark = tile->dragImageWithHighlight(true);
    // Across, 7 points on the left, the tile's 64 and 8 on the right make 79. Down, the tile's 64
    // leave 15 for the top of the label.
    EXPECT_EQ(plain.deviceIndependentSize(), QSizeF(79, 79));
    // The dark image was made without leaving the tile itself highlighted.
    EXPECT_FALSE(tile->highlighted());
    // The tile is 7 points in from the left, its top at the image's top; the label is below it.
    EXPECT_EQ(plain.pixelColor(6, 30).alpha(), 0);
    EXPECT_EQ(plain.pixelColor(7, 0).rgb(), QColor(220, 40, 40).rgb());
    // The tile's last column is 7 + 63 = 70 and its last row 63, so this pixel and the one before
    // pin two opposite corners.
    EXPECT_EQ(plain.pixelColor(70, 63).rgb(), QColor(220, 40, 40).rgb());
    EXPECT_NEAR(dark.pixelColor(40, 30).red(), 121, 2);

    // At scale 2 the same 79 points take 158 pixels, so the drag image stays sharp on dense
    // screens.
    GridContentsScale::setProvider([] { return 2.0; });
    EXPECT_EQ(tile->dragImageWithHighlight(false).size(), QSize(158, 158));
}

TEST_F(ActionLayerTest, PoofPlaysOnceAboveTheGridAndClosesItself)
{
    // Without a hook of its own, the grid shows the program's poof window.
    GridCellHooks::shared().showPoof = nullptr;
    GridCellHooks::shared().callShowPoof(QPointF(300, 200), QSizeF(64, 64));
    // Becomes null when the widget is deleted, which the last check relies on.
    QPointer<PoofEffect> poof;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* effect = qobject_cast<PoofEffect*>(widget))
            poof = effect;
    }
    ASSERT_TRUE(poof);
    EXPECT_TRUE(poof->isVisible());
    // The window is one and a half times the tile, 64 x 1.5 = 96, and centred on the given point:
    // 300 - 48 = 252 and 200 - 48 = 152.
    EXPECT_EQ(poof->geometry(), QRect(252, 152, 96, 96));
    EXPECT_EQ(WindowLevel::get(poof), WindowLevel::DraggedTile);
    // The effect lies over the grid, so clicks must pass through to what is below it.
    EXPECT_TRUE(poof->testAttribute(Qt::WA_TransparentForMouseEvents));

    Scheduler::shared().advance(PoofEffect::Duration / 2);
    EXPECT_NEAR(poof->progress(), 0.5, 0.05);
    const QImage frame = poof->grab().toImage();
    // Midway the cloud covers the centre, while the corner stays clear, so the window shows no
    // square background.
    EXPECT_GT(frame.pixelColor(frame.width() / 2, frame.height() / 2).alpha(), 100);
    EXPECT_EQ(frame.pixelColor(0, 0).alpha(), 0);

    Scheduler::shared().advance(PoofEffect::Duration);
    // Widgets deleted later wait for the event loop, which does not run here, so the pending
    // deletion is carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(poof.isNull());
}
